/*
 * Does the arithmetic behind dragging, scaling, drawing and rounding a crop frame. A press is
 * first turned into a flag naming the grabbed parts; rejustRectByMoveEv then applies each drag
 * step for that flag, clamping the grabbed edges first and restoring the ratio afterwards if it is
 * locked. Lengths given in view pixels pass through the view transform, so handles and the minimum
 * side keep their size on screen. Nothing is stored here, and input that cannot give a usable
 * rectangle mostly returns the old one.
 */
#include "draw_engine/layer_opt/corp/corp_utils.h"

#include <algorithm>
#include <cmath>

#include "draw_engine/canvas_plus.h"

namespace {

// hi wins when lo > hi.
double clampHiWins(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

bool finiteRect(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QRectF fromEdges(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

// Restores the ratio r after the grabbed edges moved to (l, t, rr, b); (L, T, R, B) is the rectangle
// before the drag and lim the limit.
QRectF lockRatio(int flag, double r, double m, const QRectF& old, const QRectF& lim, double l, double t, double rr,
                 double b) {
  const double L = old.left(), T = old.top(), R = old.right(), B = old.bottom();
  // The grabbed part decides which side drives. Side edges and corners keep the dragged width and
  // derive the height; the top and bottom edges keep the dragged height and derive the width.
  switch (flag) {
    case CorpAdjustFlag::left:
    case CorpAdjustFlag::left + CorpAdjustFlag::top:
    case CorpAdjustFlag::right + CorpAdjustFlag::top: {
      // The bottom edge stays and the top follows the width. With ratio 2 and a bottom at 100, a
      // width of 160 needs a height of 80, so the top goes to 20.
      double t2 = b - (rr - l) / r;
      // If the derived top breaks the limit or the minimum side, it is clamped and the width is
      // recomputed from the height that remains. The side edge opposite the grab stays, so a
      // top-right drag corrects the right edge and the other two correct the left.
      if (t2 < lim.top() || t2 > B - m) {
        t2 = clampHiWins(t2, lim.top(), B - m);
        if (flag == CorpAdjustFlag::right + CorpAdjustFlag::top)
          rr = l + (b - t2) * r;
        else
          l = rr - (b - t2) * r;
      }
      return fromEdges(l, t2, rr, b);
    }
    case CorpAdjustFlag::right:
    case CorpAdjustFlag::right + CorpAdjustFlag::bottom:
    case CorpAdjustFlag::left + CorpAdjustFlag::bottom: {
      // The mirror case: the top stays and the bottom follows the width.
      double b2 = t + (rr - l) / r;
      if (b2 < T + m || b2 > lim.bottom()) {
        b2 = clampHiWins(b2, T + m, lim.bottom());
        if (flag == CorpAdjustFlag::left + CorpAdjustFlag::bottom)
          l = rr - (b2 - t) * r;
        else
          rr = l + (b2 - t) * r;
      }
      return fromEdges(l, t, rr, b2);
    }
    case CorpAdjustFlag::top: {
      // The height drives and the right edge stays: at ratio 2, a height of 50 puts the left edge
      // 100 to its left.
      double l2 = rr - (b - t) * r;
      if (l2 < lim.left() || l2 > R - m) {
        l2 = clampHiWins(l2, lim.left(), R - m);
        // The width was clamped, so the top is moved again to match it; otherwise the ratio would
        // be lost.
        t = b - (rr - l2) / r;
      }
      return fromEdges(l2, t, rr, b);
    }
    case CorpAdjustFlag::bottom: {
      // Here the left edge stays and the right one follows the height.
      double r2 = l + (b - t) * r;
      if (r2 < L + m || r2 > lim.right()) {
        r2 = clampHiWins(r2, L + m, lim.right());
        b = t + (r2 - l) / r;
      }
      return fromEdges(l, t, r2, b);
    }
    default:
      return fromEdges(l, t, rr, b);
  }
}

}  // namespace

// Dividing out the zoom makes the result larger in board units the further the view is zoomed out.
double corpRectMinSide(const AffineTransform& viewTransform) {
  return widgetLengthToBoard(kCorpHandleViewPx, viewTransform);
}

QRectF calcFitRatioRect(QSizeF size, double ratio) {
  const double W = size.width(), H = size.height();
  if (!std::isfinite(ratio) || !(ratio > 0)) return QRectF(0, 0, W, H);
  double w, h;
  // A ratio narrower than the size is bound by height, others by width. In 400 × 200, ratio 1
  // gives 200 × 200 at x 100, and ratio 4 gives 400 × 100 at y 50.
  if (ratio < W / H) {
    h = H;
    w = H * ratio;
  } else {
    w = W;
    h = W / ratio;
  }
  return QRectF((W - w) / 2, (H - h) / 2, w, h);
}

int calcCorpRectAdjustFlag(const QRectF& rect, QPointF point, double tolerance) {
  const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
  const double x = point.x(), y = point.y();
  // Capping the zone at a third leaves the middle of a small frame free for moving: a side of 60
  // with tolerance 32 uses 20.
  const double tx = std::min((R - L) / 3, tolerance);
  const double ty = std::min((B - T) / 3, tolerance);
  int c = CorpAdjustFlag::none;
  // A side edge counts only beside the frame's own height plus the zone, so a press far above its
  // line does not grab it.
  if (T - ty < y && y < B + ty) {
    if (std::abs(x - L) < tx)
      c = CorpAdjustFlag::left;
    else if (std::abs(x - R) < tx)
      c = CorpAdjustFlag::right;
  }
  if (L - tx < x && x < R + tx) {
    // Adding to c forms the corners: left (2) plus top (8) gives 10, while c of none leaves the
    // plain top edge.
    if (std::abs(y - T) < ty) return c + CorpAdjustFlag::top;
    if (std::abs(y - B) < ty) return c + CorpAdjustFlag::bottom;
  }
  return c == CorpAdjustFlag::none ? CorpAdjustFlag::move : c;
}

// Unlike the press test, this can answer none, which is how a tap outside lets go of the frame.
int calcCorpRectTapFlag(const QRectF& rect, QPointF point, double tolerance) {
  const double gx = std::min(rect.width() / 3, tolerance);
  const double gy = std::min(rect.height() / 3, tolerance);
  const QRectF grown = rect.adjusted(-gx, -gy, gx, gy);
  // QRectF::contains includes the right and bottom edges; the tap zone does not.
  const bool inside =
      point.x() >= grown.left() && point.x() < grown.right() && point.y() >= grown.top() && point.y() < grown.bottom();
  return inside ? CorpAdjustFlag::move : CorpAdjustFlag::none;
}

QRectF rejustRectByMoveEv(const AffineTransform& viewTransform, const QRectF& rect, int adjustFlag, QPointF delta,
                          bool lockRation, const QRectF& limit) {
  if (adjustFlag == CorpAdjustFlag::none || !finitePoint(delta) || !finiteRect(rect) || !finiteRect(limit)) return rect;
  const double m = corpRectMinSide(viewTransform);
  if (!std::isfinite(m) || !(m > 0)) return rect;
  const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
  // The ratio comes from the rectangle as it is, not from a preset. A zero height makes it
  // non-finite, and the lock below is then skipped.
  const double r = (R - L) / (B - T);

  // A move shortens the delta instead of clipping the rectangle, so the size is kept: with the
  // right edge at 390 and a limit of 400, a step of 30 becomes 10.
  if (adjustFlag == CorpAdjustFlag::move) {
    double dx = delta.x(), dy = delta.y();
    if (L + dx < limit.left())
      dx = limit.left() - L;
    else if (R + dx > limit.right())
      dx = limit.right() - R;
    if (T + dy < limit.top())
      dy = limit.top() - T;
    else if (B + dy > limit.bottom())
      dy = limit.bottom() - B;
    return rect.translated(dx, dy);
  }

  double l = L, t = T, rr = R, b = B;
  // Each grabbed edge stops at the limit on one side and at the minimum distance from the opposite
  // edge on the other. With edges at 100 and 200 and a minimum of 32, dragging the left by 90
  // stops at 168.
  if (adjustFlag & CorpAdjustFlag::left) l = clampHiWins(L + delta.x(), limit.left(), R - m);
  if (adjustFlag & CorpAdjustFlag::right) rr = clampHiWins(R + delta.x(), L + m, limit.right());
  if (adjustFlag & CorpAdjustFlag::top) t = clampHiWins(T + delta.y(), limit.top(), B - m);
  if (adjustFlag & CorpAdjustFlag::bottom) b = clampHiWins(B + delta.y(), T + m, limit.bottom());

  QRectF out = fromEdges(l, t, rr, b);
  if (lockRation && std::isfinite(r) && r > 0) out = lockRatio(adjustFlag, r, m, rect, limit, l, t, rr, b);
  // A result that would flip or collapse keeps the rectangle as it was.
  if (!finiteRect(out) || !(out.width() > 0) || !(out.height() > 0)) return rect;
  return out;
}

QRectF scaleCropRect(const AffineTransform& viewTransform, const QRectF& rect, double factor, QSizeF pictureSize) {
  const double w = rect.width(), h = rect.height();
  const QPointF c = rect.center();
  const double W = pictureSize.width(), H = pictureSize.height();
  if (!std::isfinite(factor) || !(factor > 0) || !finiteRect(rect) || !(w > 0) || !(h > 0)) return rect;
  // About a centre on or outside the picture's edge no positive factor keeps the rectangle inside.
  if (!(c.x() > 0 && c.x() < W && c.y() > 0 && c.y() < H)) return rect;
  const double m = corpRectMinSide(viewTransform);
  // For a 100 × 50 frame and a minimum side of 32 the smallest factor is 0.64, set by the shorter
  // side.
  const double kmin = m / std::min(w, h);
  // The largest factor brings the first edge to the picture's border. That frame centred at (100,
  // 100) in 400 × 200 allows 2 across and 4 down, so 2 applies.
  const double kmax = std::min(std::min(c.x(), W - c.x()) / (w / 2), std::min(c.y(), H - c.y()) / (h / 2));
  // If the two bounds conflict, kmax wins: staying inside the picture comes before the minimum
  // side.
  const double k = clampHiWins(factor, kmin, kmax);
  if (!std::isfinite(k) || !(k > 0)) return rect;
  const double nw = w * k, nh = h * k;
  return QRectF(c.x() - nw / 2, c.y() - nh / 2, nw, nh);
}

QPainterPath genRectCornerPath(const QRectF& rect, double length) {
  const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
  const double c = std::min({length, R - L, B - T});
  QPainterPath path;
  const auto polyline = [&path](QPointF a, QPointF b, QPointF d) {
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(d);
  };
  polyline({L, T + c}, {L, T}, {L + c, T});
  polyline({R, T + c}, {R, T}, {R - c, T});
  polyline({R - c, B}, {R, B}, {R, B - c});
  polyline({L + c, B}, {L, B}, {L, B - c});
  return path;
}

QPainterPath genRectNineGridPath(const QRectF& rect) {
  const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
  QPainterPath path;
  for (double y : {T, T + (B - T) / 3, T + 2 * (B - T) / 3, B}) {
    path.moveTo(L, y);
    path.lineTo(R, y);
  }
  for (double x : {L, L + (R - L) / 3, L + 2 * (R - L) / 3, R}) {
    path.moveTo(x, T);
    path.lineTo(x, B);
  }
  return path;
}

QRect roundCorpRect(const QRectF& rect) {
  // Non-finite edges count as 0; far edges are held inside the range of int.
  const auto rnd = [](double v) {
    // With both edges within 1e9 of zero, their difference is at most 2e9 and still fits a 32-bit
    // int.
    return std::isfinite(v) ? static_cast<int>(std::clamp(std::round(v), -1e9, 1e9)) : 0;
  };
  const int l = rnd(rect.left()), t = rnd(rect.top());
  // The size is the difference of the rounded edges, not a rounded width: 10.4 to 20.6 gives 10 to
  // 21, so 11 pixels, though the width of 10.2 would round to 10.
  const int w = std::max(1, rnd(rect.right()) - l);
  const int h = std::max(1, rnd(rect.bottom()) - t);
  // Built from a corner and a size because QRect's two-point form treats the second point as an
  // included pixel.
  return QRect(QPoint(l, t), QSize(w, h));
}
