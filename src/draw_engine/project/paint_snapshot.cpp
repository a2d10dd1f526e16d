#include "draw_engine/project/paint_snapshot.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "utils/bands.h"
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
  board.scale(snapshot.scaledSize.width() / snapshot.boardSize.width(),
              snapshot.scaledSize.height() / snapshot.boardSize.height());
  for (const PaintSnapshot::Item& item : snapshot.items) {
    if (item.inOutput) {
      canvas.setCoordinate(Coordinate::widget);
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
      ImageDisplay scratch;
      ImageDisplay& display = item.display ? *item.display : scratch;
      painter.drawImage(QRectF(QPointF(0, 0), own),
                        LayerImage::paintImageOf(item.image, display, deviceScaleOf(painter, own)));
    }
  }
  canvas.end();
}

// Paints the snapshot over `image` in bands of bandRows rows at once, each band filled and painted by a painter of its
// own clipped to the band. Every painter sees the whole image, so a pixel is painted as one painter paints it, but
// for one level here and there where the band's clip meets an antialiased or smoothed edge. The fresh memory of a
// large image is first touched by several threads.
void paintInBands(QImage& image, const PaintSnapshot& snapshot, bool fillWhite, int bandRows) {
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int bands = (image.height() + bandRows - 1) / bandRows;
  tenvo::runBands(bands, [&](int band) {
    const int top = band * bandRows, rows = std::min(bandRows, image.height() - top);
    std::memset(bits + top * stride, fillWhite ? 0xff : 0, size_t(rows) * size_t(stride));
    QImage view(bits, image.width(), image.height(), stride, image.format());
    QPainter painter(&view);
    painter.setClipRect(QRect(0, top, image.width(), rows));
    paintItems(painter, snapshot);
    painter.end();
  });
}

}  // namespace

QImage renderSnapshot(const PaintSnapshot& snapshot, QImage::Format format, bool fillWhite, int bandRows) {
  QImage image(snapshot.outputSize, format);
  if (image.isNull()) throw std::runtime_error("genImage: the image doesn't fit in memory");
  if (filledByBytes(format) && bandRows > 0 && image.height() > bandRows) {
    adviseHugePages(image.bits(), size_t(image.sizeInBytes()));
    paintInBands(image, snapshot, fillWhite, bandRows);
    return image;
  }
  image.fill(fillWhite ? Qt::white : Qt::transparent);
  QPainter painter(&image);
  paintItems(painter, snapshot);
  painter.end();
  return image;
}
