/*
 * Builds the preset tile row by giving the generic button list a label lambda, an icon painter and
 * the two tap callbacks, then fixing its name and height; the selection lives in the shared
 * notifier.
 */
#include "ui/operation_panels/corp/ration_tiles.h"

namespace {

constexpr int kRowHeight = 96;

}  // namespace

std::unique_ptr<RationTiles> makeRationTiles(const SizeRationList& items,
                                             std::shared_ptr<Notifier<SizeRationPtr>> currentNt,
                                             std::function<void(const SizeRationPtr&)> onReselect,
                                             std::function<void(const SizeRationPtr&)> onSelect) {
  auto tiles = std::make_unique<RationTiles>(
      items, std::move(currentNt), [](const SizeRationPtr& r) { return r ? r->name : QString(); },
      [](QPainter& canvas, QSizeF size, const SizeRationPtr& r) {
        // A null preset paints no icon, just as the label lambda above gives it an empty name.
        if (r) paintCorpRationIcon(canvas, size, *r);
      },
      std::move(onReselect), std::move(onSelect), IconGlyph::material(QStringLiteral("refresh")));
  tiles->setObjectName(QStringLiteral("RationTiles"));
  tiles->setFixedHeight(kRowHeight);
  return tiles;
}
