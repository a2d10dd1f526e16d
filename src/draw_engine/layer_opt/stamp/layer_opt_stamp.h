#pragma once
// The clone stamp: strokes paint the working image's pixels from a movable source (a green ring) at the offset
// fixed when the stroke starts, the source travelling with the brush; Restore strokes bring back the layer's
// starting pixels. Each stroke is baked into the working image when it ends. No history of its own.
// UI thread only.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/utils/layer_opt_retouch.h"

// Declaration order is fixed.
enum class StampMode { none, stamp, restore };

class LayerOptStamp : public LayerOptRetouch {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptStamp();
  ~LayerOptStamp() override;

  // Layer space; kept inside the image.
  QPointF cloneSource;
  // Brush minus source at the start of the stroke.
  QPointF cloneOffset;
  // maskOptSet holds only the stroke in progress.
  // The running drag moves the source instead of painting.
  bool movingSource = false;
  StampMode mode = StampMode::stamp;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  void paintEnd(CanvasPlus& canvas) override;
  // The working image with the stroke in progress applied, on a canvas in layer space; with the source ring.
  void drawWrap(QPainter& canvas, bool drawCloneSource = false);
  // Bakes the stroke in progress into the working image.
  void runApply();
  std::optional<QRectF> getRepairRect() const;
  // Choosing Stamp puts the source at the middle of the canvas.
  void onModeChange(StampMode mode);

  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;

 private:
  QPointF clampToImage(QPointF p) const;
  // The stroke's layer: its coverage, filled with the copied or the starting pixels.
  void paintStroke(QPainter& layer, bool atDeviceScale);
};
