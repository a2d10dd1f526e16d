#pragma once
// The shape editor of one cut-out: shapes placed from the table, moved, pinched, turned and scaled in board
// space, and merged into one pending mask step in the cut-out's layer space. UI thread only.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "draw_engine/affine_transform.h"
#include "draw_engine/gesture_call.h"
#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "draw_engine/layer_opt/cutout/shapes.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "utils/notifier.h"

class AnchorPoint;
class CanvasPlus;
class LayerOptCutout;
class QPainter;

// One placed shape: its outline as placed and its own transform, both in board space.
struct APath {
  AffineTransform affine;
  QPainterPath path;
  QString name;
  QRectF rect;

  QPainterPath current() const;
};

// A new shape is placed 24 board units right of and below a shape whose centre is nearer than this (view pixels).
inline constexpr double kShapeOffset = 24;

class ShapeOpt {
 public:
  explicit ShapeOpt(LayerOptCutout* cutout);
  ~ShapeOpt();
  ShapeOpt(const ShapeOpt&) = delete;
  ShapeOpt& operator=(const ShapeOpt&) = delete;

  int selectIndex = -1;
  // A change adds a shape of the name when none is selected, else changes the selected one's outline.
  std::shared_ptr<Notifier<QString>> shapeNameNt = std::make_shared<Notifier<QString>>(QString());
  std::vector<APath> paths;
  // The soft edge and opacity of the merged step (size is not offered).
  std::shared_ptr<PaintValues> shapeParams;
  Shapes shapes;

  bool hasSelection() const { return selectIndex >= 0 && selectIndex < static_cast<int>(paths.size()); }
  void addPath();
  void changePath();
  void deletePath();
  // The shapes merged into one shape step in the cut-out's layer space; none when no shape is placed. Rebuilt
  // only when a shape or the parameters changed.
  std::shared_ptr<MaskOpt> genToCuropt();
  // The selected shape's outline and the snapping guides, on a canvas in board space; unit = board units per
  // view pixel.
  void drawContour(CanvasPlus& canvas, double unit);
  // The cut-out is gone: every action does nothing from now on.
  void detach() { cutout_ = nullptr; }

  bool onTap(const TapEvent& event);
  bool onMoveStart(const MoveEvent& event);
  bool onMoveUpdate(const MoveEvent& event);
  bool onMoveEnd(const MoveEvent& event);
  bool onScaleStart(QPointF focalPoint);
  bool onScaleUpdate(const ScaleEvent& event);
  bool onScaleEnd();
  bool onWheelScrollEvent(const PointerScrollEvent& event);

 private:
  QPointF toBoard(QPointF view) const;
  void changed() { ++revision_; }

  LayerOptCutout* cutout_;
  ListenerHandle nameListener_;
  double lastScaleValue_ = 1;
  QPointF lastFocusPoint_;
  QPointF lastPosBoard_;
  std::unique_ptr<AnchorPoint> anchorPoint_;
  quint64 revision_ = 0;
  // What the merged step was built from.
  quint64 mergedRevision_ = ~quint64(0);
  PaintValues mergedParams_;
  std::shared_ptr<MaskOpt> merged_;
};

// The tile picture: the outline fitted into the tile's centred square less 4 pixels, filled in 0xFF9A71FE.
void paintShapeIcon(QPainter& canvas, QSizeF size, const QPainterPath& outline);
