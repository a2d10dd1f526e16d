#include "draw_engine/project/paint_snapshot.h"

#include <QPainter>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"

QImage renderSnapshot(const PaintSnapshot& snapshot, QImage::Format format, bool fillWhite) {
  QImage image(snapshot.outputSize, format);
  if (image.isNull()) throw std::runtime_error("genImage: the image doesn't fit in memory");
  image.fill(fillWhite ? Qt::white : Qt::transparent);
  QPainter painter(&image);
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
      painter.drawImage(QRectF(QPointF(0, 0), own), LayerImage::shrunkFor(item.image, deviceScaleOf(painter, own)));
    }
  }
  canvas.end();
  painter.end();
  return image;
}
