#pragma once
// The tile rule of the grids: as many columns as fit tiles no narrower than maxCrossAxisExtent, fixed tile height.

#include <QRectF>

struct GridTileLayout {
  int crossAxisCount = 0;
  double tileWidth = 0;
  double tileHeight = 0;
  double mainAxisStride = 0;   // tile height + main axis spacing
  double crossAxisStride = 0;  // tile width + cross axis spacing
  bool reverseCrossAxis = false;

  // The rectangle of the tile at index, for a grid that is width wide across.
  QRectF tileRect(int index, double width) const;
};

class CustomSliverGridDelegateWithMaxCrossAxisExtent {
 public:
  CustomSliverGridDelegateWithMaxCrossAxisExtent(double maxCrossAxisExtent, double mainAxisSpacing,
                                                 double crossAxisSpacing, double childAspectRatio,
                                                 double mainAxisExtent)
      : maxCrossAxisExtent(maxCrossAxisExtent),
        mainAxisSpacing(mainAxisSpacing),
        crossAxisSpacing(crossAxisSpacing),
        childAspectRatio(childAspectRatio),
        mainAxisExtent(mainAxisExtent) {}

  // A width narrower than one tile and one spacing gives one column of the full width.
  GridTileLayout getLayout(double crossAxisExtent, bool reverseCrossAxis = false) const;

  double maxCrossAxisExtent;
  double mainAxisSpacing;
  double crossAxisSpacing;
  double childAspectRatio;  // kept; the tile height is mainAxisExtent
  double mainAxisExtent;
};
