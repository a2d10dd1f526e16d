/*
 * Builds the row of ratio preset tiles, giving RationTiles a way to label and to draw a preset.
 * The selection lives in the notifier passed in, and taps are handed to the caller's two
 * callbacks, so this code changes no frame itself.
 */
#include "draw_engine/layer_opt/corp/ration_tiles.h"

namespace {

// The smallest label size: "Original" fits a 64-pixel tile at it.
constexpr int kLabelMinPixelSize = 11;
constexpr int kRowHeight = 96;

}  // namespace

std::unique_ptr<RationTiles> makeRationTiles(const SizeRationList& items,
                                             std::shared_ptr<Notifier<SizeRationPtr>> currentNt,
                                             std::function<void(const SizeRationPtr&)> onReselect,
                                             std::function<void(const SizeRationPtr&)> onSelect) {
  auto tiles = std::make_unique<RationTiles>(
      items, std::move(currentNt), [](const SizeRationPtr& r) { return r ? r->name : QString(); },
      [](QPainter& canvas, QSizeF size, const SizeRationPtr& r) {
        // A null preset is tolerated here as in the label function: it gets an empty label and no
        // icon.
        if (r) paintCorpRationIcon(canvas, size, *r);
      },
      std::move(onReselect), std::move(onSelect), IconGlyph::material(QStringLiteral("refresh")));
  tiles->setObjectName(QStringLiteral("RationTiles"));
  tiles->setLabelMinPixelSize(kLabelMinPixelSize);
  tiles->setFixedHeight(kRowHeight);
  return tiles;
}
