#pragma once
// What heal and the clone stamp share: the rectangle a finished stroke can change, baking a stroke's layer into
// the working image, and the brush ring's colour. UI thread only.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <optional>

// The path's bounds padded by `pad`, grown by their own width to each side and their own height up and down,
// edges rounded, within `bounds`.
QRectF repairRectAround(const QPainterPath& path, double pad, const QRectF& bounds);

// A copy of `image` with what `draw` paints (in the image's pixels, into a transparent layer covering `area`)
// composited over it; the image itself when `area` misses it.
QImage bakeOver(const QImage& image, const QRectF& area, const std::function<void(QPainter&)>& draw);

// The accent colour at the brush ring's alpha.
QColor brushRingColor();
