/*
 * Moves a borrowed painter between coordinate spaces and converts points, lengths and rectangles
 * to match. CanvasPlus keeps one saved painter state as its base, and each switch goes back to
 * that base before it adds the transforms of the new space. The free functions do the same mapping
 * on plain values: outwards through the layer and then the board, inwards through the two inverses
 * in the opposite order.
 */
#include "draw_engine/canvas_plus.h"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

double pointDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

template <typename Map>
QRectF boundsOfCorners(const QRectF& r, Map map) {
  // All four corners are needed once a turn is involved: a 10x20 rectangle at the origin, turned
  // clockwise by a quarter, spans x from -20 to 0 and y from 0 to 10.
  const QPointF c[4] = {map(r.topLeft()), map(r.topRight()), map(r.bottomRight()), map(r.bottomLeft())};
  double l = c[0].x(), t = c[0].y(), rt = c[0].x(), b = c[0].y();
  for (const QPointF& p : c) {
    l = std::min(l, p.x());
    rt = std::max(rt, p.x());
    t = std::min(t, p.y());
    b = std::max(b, p.y());
  }
  return QRectF(QPointF(l, t), QPointF(rt, b));
}

}  // namespace

CanvasPlus::CanvasPlus(QPainter* canvas) : canvas_(canvas) {
  if (!canvas_) throw std::logic_error("CanvasPlus needs a canvas");
  canvas_->save();
}

CanvasPlus::~CanvasPlus() { end(); }

// Clearing canvas_ makes a second call do nothing, so the destructor may follow an explicit end()
// without restoring twice.
void CanvasPlus::end() {
  if (!canvas_) return;
  canvas_->restore();
  canvas_ = nullptr;
}

void CanvasPlus::setCoordinate(Coordinate coordinate, const CoordinateOpt& opt) {
  if (!canvas_) throw std::logic_error("CanvasPlus used after its painting pass ended");
  // The options are checked before the painter is touched, so a throw leaves its state and
  // coordinate_ as they were.
  if (coordinate != Coordinate::widget) {
    if (!opt.boardAffine) throw std::logic_error("setCoordinate: boardAffine is required");
    if (coordinate == Coordinate::layer && !opt.layerAffine)
      throw std::logic_error("setCoordinate: layerAffine is required");
    if (opt.clip && !opt.drawBoardSize) throw std::logic_error("setCoordinate: drawBoardSize is required to clip");
  }
  // restore() drops the previous space and save() at once keeps the base for the next switch.
  // Callers must balance their own save() calls in between, or this restores the wrong level.
  canvas_->restore();
  canvas_->save();
  coordinate_ = coordinate;
  if (coordinate == Coordinate::widget) return;
  canvas_->setTransform(opt.boardAffine->toQTransform(), true);
  // The clip is set between the two transforms because its rectangle is in board units; after the
  // layer's transform it would be read in layer units.
  if (opt.clip) canvas_->setClipRect(QRectF(QPointF(0, 0), *opt.drawBoardSize), Qt::IntersectClip);
  if (coordinate == Coordinate::layer) canvas_->setTransform(opt.layerAffine->toQTransform(), true);
}

double deviceScaleOf(const QPainter& painter, QSizeF size) {
  // The closed polygon repeats its first point at the end, which adds a zero term to the area sum
  // below.
  const QPolygonF poly = painter.deviceTransform().map(QPolygonF(QRectF(QPointF(0, 0), size)));
  double area = 0;
  for (int i = 0; i < poly.size(); ++i) {
    const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.x() * b.y() - b.x() * a.y();
  }
  area = std::abs(area) / 2;
  const double own = size.width() * size.height();
  // The root of the area ratio averages uneven scales: factors 2 and 8 turn 10x10 into 20x80, and
  // sqrt(1600 / 100) gives 4. An empty size has no ratio and counts as 1.
  return own > 0 ? std::sqrt(area / own) : 1.0;
}

QPointF layerPointToWidget(QPointF p, const AffineTransform& a, const AffineTransform& b) {
  return a.transform(b.transform(p));
}

QPointF widgetPointToLayer(QPointF p, const AffineTransform& a, const AffineTransform& b) {
  return b.invTransform(a.invTransform(p));
}

QPointF addWidgetDeltaToLayerPoint(QPointF p, QPointF d, const AffineTransform& a, const AffineTransform& b) {
  // The delta is added in view space because under perspective the matching layer step depends on
  // where p lies.
  return widgetPointToLayer(layerPointToWidget(p, a, b) + d, a, b);
}

double widgetLengthToBoard(double x, const AffineTransform& a) {
  // Taking the distance between two mapped points cancels the offset: at zoom 2, a length of 10
  // gives 5 wherever the board stands.
  return pointDistance(a.invTransform(QPointF(0, 0)), a.invTransform(QPointF(0, x)));
}

double widgetLengthToLayer(double x, const AffineTransform& a, const AffineTransform& b) {
  return pointDistance(widgetPointToLayer(QPointF(0, 0), a, b), widgetPointToLayer(QPointF(0, x), a, b));
}

double layerLengthToWidget(double x, const AffineTransform& a, const AffineTransform& b) {
  return pointDistance(layerPointToWidget(QPointF(0, 0), a, b), layerPointToWidget(QPointF(0, x), a, b));
}

double layerLengthToBoard(double x, const AffineTransform& b) {
  return pointDistance(b.transform(QPointF(0, 0)), b.transform(QPointF(0, x)));
}

QRectF layerRectToBoard(const QRectF& r, const AffineTransform& b) {
  return boundsOfCorners(r, [&](QPointF p) { return b.transform(p); });
}

QRectF layerRectToWidget(const QRectF& r, const AffineTransform& a, const AffineTransform& b) {
  return boundsOfCorners(r, [&](QPointF p) { return layerPointToWidget(p, a, b); });
}

double calcRotationAngle(const AffineTransform& t) {
  // Subtracting the image of the origin leaves the direction alone. After a quarter turn clockwise
  // d is (0, 1) and the result is -pi/2, the opposite sign to the angle that
  // AffineTransform::rotation takes.
  const QPointF d = t.transform(QPointF(1, 0)) - t.transform(QPointF(0, 0));
  return -std::atan2(d.y(), d.x());
}
