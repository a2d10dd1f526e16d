// The crop's panel: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/border_resize/size_display.h"
#include "draw_engine/layer_opt/corp/corp.h"
#include "draw_engine/layer_opt/corp/ration_tiles.h"

namespace {

constexpr double kMinSide = 16;

}  // namespace

std::unique_ptr<QWidget> LayerOptCorp::bottomWidget() {
  // The tiles keep these callbacks, so they test a weak handle before using `this`, in case the
  // crop has already ended.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  return makeRationTiles(
      corpRationList(), rationNt,
      [this, alive](const SizeRationPtr&) {
        // Reselecting turns the current rectangle without changing the preset.
        if (!alive.expired()) rotateCropRect();
      },
      [this, alive](const SizeRationPtr& r) {
        // Setting the notifier is enough: the listener added in init refits the rectangle and
        // repaints.
        if (!alive.expired()) rationNt->set(r);
      });
}

std::unique_ptr<QWidget> LayerOptCorp::bottomOpt() {
  // Held weakly so that the pill neither keeps the crop alive nor calls into it after its end.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  auto display = std::make_unique<SizeDisplay>(
      corpRectNt,
      [this, alive](QSizeF size) {
        if (!alive.expired()) onSizeSave(size);
      },
      QSizeF(kMinSide, kMinSide), imgSize);
  display->setObjectName(QStringLiteral("CorpSizeDisplay"));
  return display;
}
