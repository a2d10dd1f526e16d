#pragma once
// Reads SVG path data (the "d" attribute) into a QPainterPath: moves, lines, horizontal and vertical lines,
// cubic and quadratic curves with their smooth forms, elliptical arcs and closes, absolute and relative.
// Any thread.

#include <QPainterPath>
#include <QString>

// Throws std::invalid_argument naming the offset of the first thing it cannot read.
QPainterPath pathFromSvg(const QString& data);
