#pragma once
// Heal: the user brushes a red selection over what should go (Select, Deselect) and Erase fills it by inpainting
// from its surroundings; Restore strokes bring back the layer's starting pixels. No history of its own: strokes
// and removals are not steps, and cancelling drops them all. UI thread only (the inpainting runs on the worker).

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/utils/layer_opt_retouch.h"
#include "utils/enum_name.h"

namespace heal_modes {
Q_NAMESPACE
// Declaration order is fixed; the value names (enumName) of select, unSelect and restore name their mask steps.
enum class RepairMode { none, select, unSelect, restore };
Q_ENUM_NS(RepairMode)
}  // namespace heal_modes
using heal_modes::RepairMode;

class LayerOptHeal : public LayerOptRetouch {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptHeal();
  ~LayerOptHeal() override;

  // Margin of the repair rectangle around a stroke, as a diameter in view pixels.
  int repairSize = 54;
  RepairMode repairMode = RepairMode::select;
  std::function<void(CanvasPlus&)> previewPainter;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  void paintEnd(CanvasPlus& canvas) override;

  // Erase: fills the selection from its surroundings and clears it; the mode stays. An empty selection does
  // nothing. A failure throws and leaves the working image and the selection as they were.
  QCoro::Task<void> runRemove();
  bool hasSelection() const;
  // Bakes the restore stroke in progress into the working image.
  void runRestore();
  // The stroke in progress's bounds padded by repairSize / 2 view pixels, grown by its own size on each side,
  // within the image; none without a stroke.
  std::optional<QRectF> getRepairRect() const;
  // The selection (committed strokes and the one in progress) over `rect` of the layer, as an image of its size.
  QImage genMaskImage(const QRectF& rect) const;
  // What the selection's strokes can cover, in layer pixels, within the image.
  QRect selectionBounds() const;

  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;

 private:
  // Draws the committed selection into a device layer (covering layerRect of a device of deviceBounds) from a
  // copy at the device's resolution, redrawn only when the selection or the view's scale changes.
  void drawCommittedSelection(QPainter& layer, const QRect& layerRect, const QRect& deviceBounds);

  QImage selectionCache_;
  QTransform selectionTransform_;
  QRect selectionCover_;
  quint64 selectionVersion_ = 0;
};
