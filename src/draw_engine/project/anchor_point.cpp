/*
 * Turns pointer movement into steps that hold an object on the board's centre lines or at upright
 * angles. An init call records the start and a pointer to the object's transform; each later call
 * reads the current centre or angle through that pointer and returns what is still to be applied.
 * Entering the threshold snaps, and leaving it releases and restarts the measurement from there.
 * paint draws guides for whatever is snapped.
 */
#include "draw_engine/project/anchor_point.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"

namespace {

// Brings an angle into -π to π: 4 becomes about -2.28.
double wrap(double a) { return std::atan2(std::sin(a), std::cos(a)); }

QPointF centerOf(const QRectF& r, const AffineTransform* t) { return t ? t->transform(r.center()) : r.center(); }

}  // namespace

// lastDist starts at the real distance, so an object that begins within the threshold does not
// snap until it has left and come back.
Anchor::Anchor(double target, double startPointer, double startCenter, double threshold)
    : target(target),
      startPointer(startPointer),
      startCenter(startCenter),
      threshold(threshold),
      lastDist(std::abs(target - startCenter)) {}

double Anchor::getApplyDelta(double cur, double x) {
  // Where the centre would be without snapping. It keeps following the pointer while the centre is
  // held, which is how a release is noticed.
  const double free = startCenter + (x - startPointer);
  double d = std::abs(free - target);
  double result;
  if (d <= threshold && lastDist > threshold) {
    isSnapped = true;
    result = target - cur;
  } else if (d > threshold && lastDist <= threshold) {
    if (isSnapped) {
      // The centre carries on from the target instead of jumping to the pointer. With target 100,
      // threshold 10 and a start at centre 50, pointer 0, pointer 45 snaps, and 61 (free 111)
      // releases with a step of 0; pointer 65 then gives 4.
      startCenter = cur;
      startPointer = x;
      // Counts as being on the target, so the next small step is no new entry and does not snap
      // again at once.
      d = 0;
    }
    isSnapped = false;
    result = (x - startPointer) - (cur - startCenter);
  } else {
    result = isSnapped ? 0.0 : (x - startPointer) - (cur - startCenter);
  }
  lastDist = d;
  return result;
}

RadianAnchor::RadianAnchor(double startRotation, double startAngle)
    : startRotation(startRotation), startAngle(startAngle) {}

double RadianAnchor::calcDistance(double angle) {
  double best = 999999;
  for (size_t i = 0; i < targetImgVal.size(); ++i) {
    // Wrapping the difference makes both sides of the half turn neighbours: -3.1 is about 0.04
    // from the target π, not 6.24.
    const double d = std::abs(wrap(targetImgVal[i] - angle));
    if (d < best) {
      best = d;
      targetIndex = int(i);
    }
  }
  return best;
}

double RadianAnchor::getApplyDelta(double cur, double r) {
  // The pointer's turn so far, clockwise positive, hence subtracted from the counter-clockwise
  // startAngle below. lastDist starts at 9, so unlike a move, a turn that begins within 0.2 of a
  // target snaps on the first call.
  const double g = wrap(startRotation - r);
  const double free = wrap(startAngle - g);
  double d = calcDistance(free);
  double result;
  if (d <= threshold && lastDist > threshold) {
    isSnapped = true;
    result = wrap(cur - targetImgVal[targetIndex]);
  } else if (d > threshold && lastDist <= threshold) {
    if (isSnapped) {
      startAngle = cur;
      startRotation = r;
      d = 0;
    }
    isSnapped = false;
    result = 0;
  } else {
    // The turn due minus the turn already made, so a step skipped on leaving the threshold is
    // caught up here.
    result = isSnapped ? 0.0 : wrap(g - wrap(startAngle - cur));
  }
  lastDist = d;
  return result;
}

void AnchorPoint::initMoveAnchor(QPointF p, const QRectF& objRect, QSizeF boardSize, const AffineTransform& boardAffine,
                                 const AffineTransform* objAffine) {
  layerAffine_ = objAffine;
  objRect_ = objRect;
  const QPointF c = centerOf(objRect, objAffine);
  // 24 view pixels in board units, fixed for the whole move, so the pull feels alike at any zoom
  // it starts from.
  threshold = widgetLengthToBoard(24.0, boardAffine);
  xAnchor.emplace(boardSize.width() / 2, p.x(), c.x(), threshold);
  yAnchor.emplace(boardSize.height() / 2, p.y(), c.y(), threshold);
}

// Each result must be applied to the object before the next call: the step onto a target is
// returned once, and while snapped the following ones are 0.
QPointF AnchorPoint::magneticSuctionPt(QPointF p) {
  const QPointF cur = centerOf(objRect_, layerAffine_);
  return {xAnchor ? xAnchor->getApplyDelta(cur.x(), p.x()) : 0.0,
          yAnchor ? yAnchor->getApplyDelta(cur.y(), p.y()) : 0.0};
}

void AnchorPoint::initRotateAnchor(double r, const AffineTransform* objAffine) {
  layerAffine_ = objAffine;
  radianAnchor.emplace(r, objAffine ? calcRotationAngle(*objAffine) : 0.0);
}

double AnchorPoint::magneticSuctionAngle(double r) {
  if (!radianAnchor) return 0;
  return radianAnchor->getApplyDelta(layerAffine_ ? calcRotationAngle(*layerAffine_) : 0.0, r);
}

void AnchorPoint::paint(const AffineTransform& boardAffine, QSizeF boardSize, QSizeF canvasSize, QPainter* canvas,
                        QPointF center, double unitLength) const {
  const double u = unitLength;
  if (xAnchor) {
    const double w = boardSize.width(), h = boardSize.height();
    const double b = widgetLengthToBoard(24, boardAffine) * u;
    const double half = b / 2;
    const bool xs = xAnchor->isSnapped, ys = yAnchor && yAnchor->isSnapped;
    QPainterPath path;
    auto segment = [&path](QPointF a, QPointF z) {
      path.moveTo(a);
      path.lineTo(z);
    };
    if (xs) {
      segment({w / 2, 0}, {w / 2, b});
      segment({w / 2, h - b}, {w / 2, h});
      if (ys) segment({w / 2, h / 2 - half}, {w / 2, h / 2 + half});
    }
    if (ys) {
      segment({0, h / 2}, {b, h / 2});
      segment({w - b, h / 2}, {w, h / 2});
      if (xs) segment({w / 2 - half, h / 2}, {w / 2 + half, h / 2});
    }
    if (!path.isEmpty()) {
      // Mapped first and stroked afterwards, so zoom does not change the line widths. The wide
      // white pass leaves a rim of 2 units on each side of the coloured one.
      const QPainterPath viewPath = boardAffine.toQTransform().map(path);
      canvas->save();
      canvas->setBrush(Qt::NoBrush);
      canvas->setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 8 * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
      canvas->drawPath(viewPath);
      canvas->setPen(QPen(QColor(0x94, 0x6A, 0xFF), 4 * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
      canvas->drawPath(viewPath);
      canvas->restore();
    }
  }
  if (radianAnchor && radianAnchor->isSnapped && layerAffine_) {
    const QPointF q = layerPointToWidget(center, boardAffine, *layerAffine_);
    canvas->save();
    canvas->setBrush(Qt::NoBrush);
    canvas->setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 4 * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // Even indexes are the targets 0 and π, marked by a horizontal line; the quarter turns get a
    // vertical one.
    if (radianAnchor->targetIndex % 2 == 0)
      canvas->drawLine(QPointF(0, q.y()), QPointF(canvasSize.width(), q.y()));
    else
      canvas->drawLine(QPointF(q.x(), 0), QPointF(q.x(), canvasSize.height()));
    canvas->restore();
  }
}
