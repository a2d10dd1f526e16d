/*
 * Paints the board's background and the outlines of layers in view space. A layer's shape goes
 * through the layer's transform and then the board's, while the board itself needs just one.
 * printLayerBorder switches the canvas to view space and strokes paths that are already mapped
 * there; the background fill works on a bare painter that the caller has set up.
 */
#include "draw_engine/board_paint.h"

#include <QPainter>
#include <QPen>

#include "draw_engine/affine_transform.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"
#include "utils/utils.h"

namespace {

const QColor kBorderColor = QColor::fromRgba(0xFF9A71FE);
const QColor kLockedBorderColor = QColor::fromRgba(0xFFE06251);

}  // namespace

QRectF boardRectInView(const AffineTransform& boardAffine, const QRectF& boardRect) {
  // A mirroring transform can put the first corner to the right of or below the second;
  // normalized() swaps the sides so that width and height are not negative.
  return QRectF(boardAffine.transform(boardRect.topLeft()), boardAffine.transform(boardRect.bottomRight()))
      .normalized();
}

QRectF printTransBgOfBoard(QPainter* canvas, const AffineTransform& boardAffine, const QRectF& boardRect) {
  const QRectF r = boardRectInView(boardAffine, boardRect);
  const auto& tile = transtiledShader();
  // the tile's squares stay sharp when a device pixel ratio enlarges them
  canvas->save();
  canvas->setRenderHint(QPainter::SmoothPixmapTransform, false);
  canvas->fillRect(r, tile ? *tile : QBrush(Qt::black));
  canvas->restore();
  return r;
}

QPainterPath getLayerBoardPath(const Layer& layer, const Layer& board, const AffineTransform* layerAffine) {
  const AffineTransform& t = layerAffine ? *layerAffine : layer.affine();
  if (layer.isBoard()) return transformRect(layer.rect(), [&t](QPointF p) { return t.transform(p); });
  return transformRect(layer.rect(), [&](QPointF p) { return board.affine().transform(t.transform(p)); });
}

QPainterPath getLayeCornerPath(const Layer& layer, const Layer& board, const AffineTransform* layerAffine) {
  const AffineTransform& t = layerAffine ? *layerAffine : layer.affine();
  // Six view pixels in board units: at a board zoom of 2 this is 3, and mapping the finished path
  // by the board makes it 6 again. The layer's own scale moves the centres but does not size the
  // dots.
  const double d = widgetLengthToBoard(6, board.affine());
  const double w = layer.size().width(), h = layer.size().height();
  QPainterPath path;
  for (const QPointF& corner : {QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)})
    path.addEllipse(t.transform(corner), d / 2, d / 2);
  return board.affine().toQTransform().map(path);
}

void printLayerBorder(CanvasPlus& canvas, const Layer& layer, const Layer& board, bool drawCorner,
                      const AffineTransform* layerAffine) {
  if (!layer.visibility()) return;
  // The switch also resets pen, brush and hints to the pass's starting state, so it must come
  // before they are set.
  canvas.setCoordinate(Coordinate::widget);
  QPainter* p = canvas.canvas();
  p->setRenderHint(QPainter::Antialiasing);
  const QColor color = layer.lock() ? kLockedBorderColor : kBorderColor;
  p->setBrush(Qt::NoBrush);
  p->setPen(QPen(color, 3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p->drawPath(getLayerBoardPath(layer, board, layerAffine));
  if (!drawCorner) return;
  const QPainterPath corners = getLayeCornerPath(layer, board, layerAffine);
  // A stroke 6 wide on a circle of radius 3 covers everything from its centre out to radius 6. The
  // white fill has to follow to clear the inner part, leaving a coloured ring 3 wide.
  p->setPen(QPen(color, 6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p->drawPath(corners);
  p->fillPath(corners, Qt::white);
}
