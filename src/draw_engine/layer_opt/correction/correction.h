#pragma once
// The perspective correction: levels an image layer by a drawn reference line (rotate mode) or rectifies it by a
// drawn quadrilateral mapped onto an axis-aligned rectangle (rectangle mode). Each Correction press adds to the
// correction transform as one "Adjust" step of the operation's own history; apply draws the corrected layer at
// the layer's own resolution, trimmed to its visible pixels.
// UI thread only (apply's render and valid-area detection run as jobs on the kesta worker).

#include <QImage>
#include <QPointF>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "draw_engine/affine_transform.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"
#include "utils/notifier.h"

class QPainter;

enum class CorrectionMode { none, rotate, rect };

// What a Correction press did.
enum class CorrectionResult {
  nothing,    // nothing to correct (no mode, no line, no rectangle): no step
  corrected,  // one step recorded
  refused,    // the result would fold the layer or carry part of it past the horizon: no step
};

class LayerOptCorrection : public LayerOptOnImage {
 public:
  // What the current drag moves; also the keys of optPoints.
  enum class OptPoint { none, angleStart, angleEnd, angleLine, rectInitStart, rectAdjust };

  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptCorrection();

  // Observable so that the panel's entries follow it.
  Notifier<CorrectionMode> correctionMode{CorrectionMode::rotate};
  OptPoint curOptPoint = OptPoint::none;
  // angleStart and angleEnd: the reference line's ends; rectInitStart: where the rectangle drawing began.
  // Source space (the layer's pixels before correction).
  std::map<OptPoint, QPointF> optPoints;
  // Its target points are the drawn quadrilateral's corners, in source space.
  Quadrilateral quadrilateral;
  // The pointer while a mark is dragged (view space); drives the magnifier.
  std::optional<QPointF> previewPoint;
  bool previewAtRight = false;
  // Source space to corrected space.
  AffineTransform correctionAffine;
  // The painter of the corrected layer and its marks, kept by every paint; the magnifier calls it.
  std::function<void(CanvasPlus&)> paintLayerFunc;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;

  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  // The target image at the origin of a canvas in layer space, at a resolution that suits the canvas's scale.
  void paintToCanvas(QPainter& canvas);
  // The magnifier while a mark is dragged.
  void paintEnd(CanvasPlus& canvas) override;
  // The reference line, when it exists.
  void paintRotateOpt(CanvasPlus& canvas, const AffineTransform& board);
  // The line s-e, its end dots and the level it will be turned to (view space).
  static void drawAngle(QPainter& canvas, QPointF s, QPointF e);
  // The line part under a view position: an end (nearer than 32 pixels), the line (within 32), or none.
  OptPoint _findCurOptPoint(QPointF position) const;

  // The panel's Correction entry.
  CorrectionResult onCorrection();
  // The panel's mode entries: clears the marks, sets the mode, repaints.
  void onModeChange(CorrectionMode mode);
  // Empties optPoints, clears the quadrilateral, curOptPoint none.
  void clearMarks();

  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;

  // Source space to view space and back, through the corrected layer transform.
  QPointF sourceToView(QPointF p) const;
  QPointF viewToSource(QPointF p) const;
  // Sets the correction (the history's undo and redo), clears the marks and repaints.
  void restoreCorrection(const AffineTransform& value);

 private:
  // layerAffine := the target's transform × correctionAffine.
  void refreshLayerAffine();

  // What layerAffine points at.
  AffineTransform ownLayerAffine_;
  QImage image_;
};
