#pragma once
// A copy of what a rendering of the document paints: the pictures (shared, copy-on-write), colours and
// transforms of the layers that show. It is taken on the UI thread; painting it reads nothing of the
// document, so it runs on any thread.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <optional>
#include <vector>

#include "draw_engine/affine_transform.h"
#include "threads/bands.h"

struct ImageDisplay;

struct PaintSnapshot {
  struct Item {
    // A picture in layer space; with inOutput, one already painted at the output size.
    QImage image;
    // The cache of the picture's shrunk copies, shared with the layer it was taken from.
    std::shared_ptr<ImageDisplay> display;
    // A fill of the layer's rectangle instead of a picture.
    std::optional<QColor> color;
    QSizeF size;
    // Layer space to board space.
    AffineTransform::Matrix affine = AffineTransform::identityMatrix();
    bool inOutput = false;
  };
  QSizeF boardSize;
  // The board is scaled to `scaledSize`, in an image of that size rounded.
  QSizeF scaledSize;
  QSize outputSize;
  // Bottom first.
  std::vector<Item> items;
};

// A new image of the snapshot's output size in `format` (one QPainter paints on), transparent or white
// underneath, the board scaled onto the whole of it. Throws std::runtime_error when it doesn't fit in memory.
// Premultiplied RGBA or ARGB images taller than bandRows are filled and painted in bands of that many rows at once
// (tenvo::paintInBands), each pixel as one painter paints it but for one level here and there where a band's edge
// meets a smoothed one; 0 paints with one painter.
QImage renderSnapshot(const PaintSnapshot& snapshot, QImage::Format format, bool fillWhite,
                      int bandRows = tenvo::kPaintBandRows);
