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

// Composites over `image` what `draw` paints (in the image's pixels, into a transparent layer covering `area`);
// `draw` may read the image, which changes only after it. The pixels are written in place unless other images
// share them (then the image becomes a copy of its own). Answers false, leaving the image alone, when `area`
// misses it.
bool bakeOver(QImage& image, const QRectF& area, const std::function<void(QPainter&)>& draw);
// Moves the pixels of `image` under `area` toward those of `target` (same size) by the alpha that `coverage`
// paints as bakeOver's `draw` does: where it covers fully the pixels become target's bytes, where it covers
// partly each channel lies between the two images' (never more opaque than both). In place as bakeOver; false
// when `area` misses the image.
bool bakeToward(QImage& image, const QRectF& area, const QImage& target,
                const std::function<void(QPainter&)>& coverage);
// Gives the image pixels of its own (a copy when other images share them), so that writing them changes it alone.
void ownPixels(QImage& image);
// Replaces the pixels of `image` under `part` placed at `at` by the part's, in place as bakeOver does.
void pasteInto(QImage& image, const QImage& part, QPoint at);

// The accent colour at the brush ring's alpha.
QColor brushRingColor();
