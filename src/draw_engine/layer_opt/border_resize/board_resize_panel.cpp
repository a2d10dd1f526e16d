// The board resize's panel: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "draw_engine/layer_opt/border_resize/size_display.h"
#include "draw_engine/layer_opt/corp/ration_tiles.h"

std::unique_ptr<QWidget> LayerOptBoardResize::bottomWidget() {
  // The callbacks live in the returned widget, so they hold a weak handle and check it before
  // touching `this`, which may be gone by then.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  return makeRationTiles(
      boardRationList(), rationNt,
      [this, alive](const SizeRationPtr&) {
        if (!alive.expired()) rotateCropRect();
      },
      [this, alive](const SizeRationPtr& r) {
        // Publishes the choice and leaves refitting the rectangle to whatever listens to rationNt.
        if (!alive.expired()) rationNt->set(r);
      });
}

std::unique_ptr<QWidget> LayerOptBoardResize::bottomOpt() {
  // As with the tiles, a size typed after the operation has ended is dropped instead of reaching a
  // dead object.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  auto display = std::make_unique<SizeDisplay>(
      rectNt,
      [this, alive](QSizeF size) {
        if (!alive.expired()) onSizeSave(size);
      },
      QSizeF(kMinSide, kMinSide), QSizeF(kMaxSide, kMaxSide));
  display->setObjectName(QStringLiteral("BoardSizeDisplay"));
  return display;
}
