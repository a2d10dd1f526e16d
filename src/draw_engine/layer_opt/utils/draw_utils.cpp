/*
 * Draws the helpers shown over the canvas while editing: a preview box around a point, an
 * indicator circle, a checkerboard and an arrowed line. The preview box picks a side away from the
 * point, shifts the view so that the point falls on the box's centre, and draws checkerboard,
 * caller's content and circle in that order under one clip. The side it returns is meant to come
 * back as lastRight on the next call, which keeps the box from jumping. A separate helper limits
 * preview sizes to what the device can show.
 */
#include "draw_engine/layer_opt/utils/draw_utils.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "draw_engine/affine_transform.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"
#include "utils/utils.h"

namespace {

const QColor kAccent = QColor::fromRgba(0xFF946AFF);
const QColor kFrameGrey = QColor::fromRgba(0xFF9E9E9E);

// Rectangle containment with left and top edges inside, right and bottom edges outside.
bool inside(const QRectF& r, QPointF p) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

const QBrush& fallbackChecker() {
  // Built on first use, since a QPixmap needs the running GUI application. Two grey squares on one
  // diagonal make the 16 pixel tile repeat without a seam.
  static const QBrush brush = [] {
    QPixmap tile(16, 16);
    tile.fill(QColor(255, 255, 255));
    QPainter p(&tile);
    p.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
    p.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
    return QBrush(tile);
  }();
  return brush;
}

}  // namespace

QRectF previewBoxRect(QSizeF canvasSize, bool right) {
  const double left = right ? canvasSize.width() - kPreviewBoxInset - kPreviewBoxSide : kPreviewBoxInset;
  return QRectF(left, kPreviewBoxInset, kPreviewBoxSide, kPreviewBoxSide);
}

bool choosePreviewBoxSide(QSizeF canvasSize, QPointF point, bool lastRight, double radius) {
  // Margin around each box, so that the box moves before the circle reaches it: radius 20 gives
  // 32.
  const double m = 1.6 * radius;
  const QRectF leftBox = previewBoxRect(canvasSize, false).adjusted(-m, -m, m, m);
  const QRectF rightBox = previewBoxRect(canvasSize, true).adjusted(-m, -m, m, m);
  // The box stays on its side until the point comes near it. A left box then goes right, unless
  // the point is also near the right one, as on a narrow canvas, where left wins.
  if (!lastRight && !inside(leftBox, point)) return false;
  return !inside(rightBox, point);
}

bool paintPreviewBox(const AffineTransform& viewAffine, CanvasPlus& canvas, QSizeF canvasSize, QSizeF boardSize,
                     QPointF point, const AffineTransform& layerAffine, const QRectF& layerBoundsInView, bool lastRight,
                     const std::function<void(CanvasPlus&)>& content, double radius, bool drawCircle) {
  const bool right = choosePreviewBoxSide(canvasSize, point, lastRight, radius);
  const QRectF box = previewBoxRect(canvasSize, right);
  canvas.setCoordinate(Coordinate::widget);
  QPainter* p = canvas.canvas();

  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // The 6 wide pen is centred on this edge, 3 outside the box, and covers 0 to 6. The grey fill
  // then hides its inner half, leaving a grey ring from 0 to 3 and an accent ring from 3 to 6.
  const QRectF grown = box.adjusted(-3, -3, 3, 3);
  p->setPen(QPen(kAccent, 6));
  p->setBrush(Qt::NoBrush);
  p->drawRoundedRect(grown, 6, 6);
  p->setPen(Qt::NoPen);
  p->setBrush(kFrameGrey);
  p->drawRoundedRect(grown, 6, 6);

  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);
  // Set before the translation, because the clip path is in the box's own position. Intersecting
  // keeps any clip the caller already had.
  p->setClipPath(clip, Qt::IntersectClip);
  // Were the box 100 wide with its left edge at 10, a point at x = 300 would shift by 10 + 50 -
  // 300 = -240 and land on 60, the centre.
  p->translate(box.left() + kPreviewBoxSide / 2 - point.x(), box.top() + kPreviewBoxSide / 2 - point.y());
  {
    // A canvas of its own, so that every switch of space returns to the clip and translation above.
    CanvasPlus inner(p);
    drawTransBoard(inner, layerBoundsInView);
    inner.setCoordinate(Coordinate::layer,
                        {.boardAffine = &viewAffine, .drawBoardSize = boardSize, .layerAffine = &layerAffine});
    if (content) content(inner);
    // The point and radius are in widget units, so the circle keeps its size whatever the layer's
    // scale.
    inner.setCoordinate(Coordinate::widget);
    if (drawCircle) drawIndicatorCircle(inner, point, radius);
  }
  p->restore();
  return right;
}

void drawIndicatorCircle(CanvasPlus& canvas, QPointF centre, double radius, QColor color) {
  QPainter* p = canvas.canvas();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(color, 2));
  p->setBrush(Qt::NoBrush);
  p->drawEllipse(centre, radius, radius);
  p->restore();
}

void drawTransBoard(CanvasPlus& canvas, const QRectF& rectInView) {
  canvas.setCoordinate(Coordinate::widget);
  const auto& shader = transtiledShader();
  canvas.canvas()->fillRect(rectInView, shader ? *shader : fallbackChecker());
}

void drawArrowedLine(QPainter& canvas, QPointF start, QPointF end, double gap) {
  const QPointF v = end - start;
  const double length = std::hypot(v.x(), v.y());
  // The negated test also turns away NaN. The zero test matters when gap is 0, where the division
  // below would otherwise divide by zero.
  if (!(length >= 2 * gap) || length == 0) return;
  const QPointF u = v / length;
  const QPointF tip = end - gap * u;
  const QColor green = QColor::fromRgba(0x803CCF25);
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap));
  // For a length of 100 and a gap of 10, the shaft runs from 10 to 75 and the head ends at 90.
  canvas.drawLine(start + gap * u, tip - 15 * u);
  const double theta = std::atan2(v.y(), v.x());
  constexpr double head = 0.4363323129985824;  // 25 degrees
  QPainterPath arrow;
  arrow.moveTo(tip - 15 * QPointF(std::cos(theta - head), std::sin(theta - head)));
  arrow.lineTo(tip);
  arrow.lineTo(tip - 15 * QPointF(std::cos(theta + head), std::sin(theta + head)));
  arrow.closeSubpath();
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(green);
  canvas.drawPath(arrow);
  canvas.restore();
}

QSize previewBounds(const QPaintDevice* device, QSizeF canvasSize, QSize imageSize) {
  const double ratio = device ? device->devicePixelRatioF() : 1.0;
  QSizeF canvas = canvasSize * ratio;
  // Without a usable canvas size, a fixed limit stands in, so the bounds do not collapse to
  // nothing.
  if (canvas.isEmpty()) canvas = QSizeF(2048, 2048);
  // Each side is limited separately: an 800x600 canvas at ratio 1.5 gives 1200x900, and a
  // 1000x2000 image then yields 1000x900.
  return QSize(static_cast<int>(std::ceil(canvas.width())), static_cast<int>(std::ceil(canvas.height())))
      .boundedTo(imageSize);
}
