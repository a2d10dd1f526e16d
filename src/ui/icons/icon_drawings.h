#pragma once
// Path data of the program's own drawings, shared by the icon set and the glyph set (1024 x 1024 box).

#include <QString>

namespace icon_drawings {
QString rotateBand();
QString rotateHead();
QString flip(bool vertical);
QString stamp();
QString grain();
QString mosaicCells();
QString mosaicFrame();
QString distort();
QString bandage();
}  // namespace icon_drawings
