/*
 * Paints a PaintSnapshot into a new QImage, with one painter or, for tall premultiplied images, in
 * bands of rows. Both ways run the same item loop, which takes what it paints from the snapshot
 * and sets up its own canvas on the painter it is given.
 */
#include "draw_engine/project/paint_snapshot.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "threads/bands.h"
#include "utils/image_opt.h"

namespace {

// Formats whose transparent and white pixels are all-zero and all-one bytes: a band is filled by memset.
bool filledByBytes(QImage::Format format) {
  return format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_ARGB32_Premultiplied;
}

void paintItems(QPainter& painter, const PaintSnapshot& snapshot) {
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  CanvasPlus canvas(&painter);
  AffineTransform board;
  // Each axis has its own factor: a 1000×500 board at a scaled size of 500×250 gets 0.5 on both.
  // The board's sides must not be zero, as they divide here.
  board.scale(snapshot.scaledSize.width() / snapshot.boardSize.width(),
              snapshot.scaledSize.height() / snapshot.boardSize.height());
  for (const PaintSnapshot::Item& item : snapshot.items) {
    if (item.inOutput) {
      canvas.setCoordinate(Coordinate::widget);
      // Already at the output size, so it is drawn at the origin without the board or layer
      // transform.
      painter.drawImage(QPointF(0, 0), item.image);
      continue;
    }
    const AffineTransform layer(item.affine);
    canvas.setCoordinate(
        Coordinate::layer,
        {.boardAffine = &board, .clip = true, .drawBoardSize = snapshot.boardSize, .layerAffine = &layer});
    if (item.color) {
      painter.fillRect(QRectF(QPointF(0, 0), item.size), *item.color);
    } else {
      const QSizeF own(item.image.size());
      // An item without a shared cache gets this one, whose shrunk copies are gone after the item.
      ImageDisplay scratch;
      ImageDisplay& display = item.display ? *item.display : scratch;
      painter.drawImage(QRectF(QPointF(0, 0), own),
                        LayerImage::paintImageOf(item.image, display, deviceScaleOf(painter, own)));
    }
  }
  canvas.end();
}

}  // namespace

QImage renderSnapshot(const PaintSnapshot& snapshot, QImage::Format format, bool fillWhite, int bandRows) {
  QImage image(snapshot.outputSize, format);
  if (image.isNull()) throw std::runtime_error("genImage: the image doesn't fit in memory");
  if (filledByBytes(format) && bandRows > 0 && image.height() > bandRows) {
    adviseHugePages(image.bits(), size_t(image.sizeInBytes()));
    // The fill byte goes to all four channels: 0xff is opaque white, 0 is transparent.
    tenvo::paintInBands(
        image, [&](QPainter& painter, const QRect*) { paintItems(painter, snapshot); }, bandRows, fillWhite ? 0xff : 0);
    return image;
  }
  image.fill(fillWhite ? Qt::white : Qt::transparent);
  QPainter painter(&image);
  paintItems(painter, snapshot);
  painter.end();
  return image;
}
