/*
 * Splits the available width into equal columns, then places each tile from its row, its column
 * and the strides.
 */
#include "ui/common/custom_sliver_grid_delegate.h"

#include <algorithm>
#include <cmath>

GridTileLayout CustomSliverGridDelegateWithMaxCrossAxisExtent::getLayout(double crossAxisExtent,
                                                                         bool reverseCrossAxis) const {
  GridTileLayout l;
  // With an extent of 430, a maximum of 100 and a spacing of 10, 430 / 110 gives 3 columns, each
  // (430 - 20) / 3 wide.
  int n = static_cast<int>(std::floor(crossAxisExtent / (maxCrossAxisExtent + crossAxisSpacing)));
  n = std::max(n, 1);
  const double usable = std::max(0.0, crossAxisExtent - crossAxisSpacing * (n - 1));
  l.crossAxisCount = n;
  l.tileWidth = usable / n;
  l.tileHeight = mainAxisExtent;
  l.mainAxisStride = mainAxisExtent + mainAxisSpacing;
  l.crossAxisStride = l.tileWidth + crossAxisSpacing;
  l.reverseCrossAxis = reverseCrossAxis;
  return l;
}

QRectF GridTileLayout::tileRect(int index, double width) const {
  if (crossAxisCount <= 0) return {};
  const int row = index / crossAxisCount;
  const int col = index % crossAxisCount;
  double x = col * crossAxisStride;
  // Mirrored: in a width of 430, a 100 wide tile of column 0 starts at 330.
  if (reverseCrossAxis) x = width - x - tileWidth;
  return QRectF(x, row * mainAxisStride, tileWidth, tileHeight);
}
