/*
 * Turns simple shapes into SVG path text. Each shape formats its own closed subpath and appends it
 * to one shared string, so calls can be chained and their order is the order of the subpaths. The
 * winding of each subpath decides whether it fills or cuts a hole.
 */
#include "ui/icons/svg_path.h"

#include <QLineF>
#include <QList>
#include <cmath>
#include <numbers>

namespace {
// At most two decimals, with a whole number shortened: 12 gives "12", 12.5 gives "12.50".
QString num(double v) {
  QString s = QString::number(v, 'f', 2);
  if (s.endsWith(QLatin1String(".00"))) s.chop(3);
  return s;
}
QString pt(double x, double y) { return num(x) + QLatin1Char(' ') + num(y); }
// Screen y grows downwards, so 90 degrees lies below the centre: radius 10 around (12, 12) gives
// (12, 22).
QPointF polar(double cx, double cy, double r, double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}
}  // namespace

void SvgPath::add(const QString& s) {
  if (!d_.isEmpty()) d_ += QLatin1Char(' ');
  d_ += s;
}

SvgPath& SvgPath::circle(double cx, double cy, double r, bool hole) { return ellipse(cx, cy, r, r, hole); }

SvgPath& SvgPath::ellipse(double cx, double cy, double rx, double ry, bool hole) {
  // two half arcs; sweep 1 is clockwise on screen
  const QString sweep = hole ? QStringLiteral("0") : QStringLiteral("1");
  const QString r = num(rx) + QLatin1Char(' ') + num(ry);
  // Two arcs are needed because SVG drops an arc that ends where it starts. circle(12, 12, 10)
  // gives "M2 12 A10 10 0 1 1 22 12 A10 10 0 1 1 2 12 Z".
  add(QStringLiteral("M%1 A%2 0 1 %3 %4 A%2 0 1 %3 %1 Z").arg(pt(cx - rx, cy), r, sweep, pt(cx + rx, cy)));
  return *this;
}

SvgPath& SvgPath::rect(double x, double y, double w, double h, bool hole) {
  if (hole) return polygon({{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}});
  return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

SvgPath& SvgPath::roundRect(double x, double y, double w, double h, double r, bool hole) {
  const QString rr = num(r) + QLatin1Char(' ') + num(r);
  if (!hole) {
    // The first arg() call fills %1 to %8 and leaves %9 and %10 to the second.
    add(QStringLiteral("M%1 L%2 A%3 0 0 1 %4 L%5 A%3 0 0 1 %6 L%7 A%3 0 0 1 %8 L%9 A%3 0 0 1 %10 Z")
            .arg(pt(x + r, y), pt(x + w - r, y), rr, pt(x + w, y + r), pt(x + w, y + h - r), pt(x + w - r, y + h),
                 pt(x + r, y + h), pt(x, y + h - r))
            .arg(pt(x, y + r), pt(x + r, y)));
  } else {
    add(QStringLiteral("M%1 A%3 0 0 0 %2 L%4 A%3 0 0 0 %5 L%6 A%3 0 0 0 %7 L%8 A%3 0 0 0 %9 L%10 Z")
            .arg(pt(x + r, y), pt(x, y + r), rr, pt(x, y + h - r), pt(x + r, y + h), pt(x + w - r, y + h),
                 pt(x + w, y + h - r), pt(x + w, y + r))
            .arg(pt(x + w - r, y), pt(x + r, y)));
  }
  return *this;
}

// The winding follows the caller's order, so list the points clockwise; `hole` merely reverses
// them.
SvgPath& SvgPath::polygon(std::initializer_list<QPointF> points, bool hole) {
  QList<QPointF> pts(points);
  if (hole) std::reverse(pts.begin(), pts.end());
  QString s;
  for (int i = 0; i < pts.size(); ++i)
    s += (i == 0 ? QStringLiteral("M") : QStringLiteral(" L")) + pt(pts[i].x(), pts[i].y());
  add(s + QStringLiteral(" Z"));
  return *this;
}

// Runs along the outer arc, steps inwards and returns along the inner one. Keep a1 above a0 and
// the span under 360: across the right-hand axis pass 350 to 370, not 350 to 10.
SvgPath& SvgPath::arcBand(double cx, double cy, double rOuter, double rInner, double a0, double a1) {
  const QPointF o0 = polar(cx, cy, rOuter, a0), o1 = polar(cx, cy, rOuter, a1);
  const QPointF i1 = polar(cx, cy, rInner, a1), i0 = polar(cx, cy, rInner, a0);
  const QString large = (a1 - a0) > 180 ? QStringLiteral("1") : QStringLiteral("0");
  add(QStringLiteral("M%1 A%2 %2 0 %3 1 %4 L%5 A%6 %6 0 %3 0 %7 Z")
          .arg(pt(o0.x(), o0.y()), num(rOuter), large, pt(o1.x(), o1.y()), pt(i1.x(), i1.y()), num(rInner),
               pt(i0.x(), i0.y())));
  return *this;
}

SvgPath& SvgPath::line(QPointF a, QPointF b, double width) {
  const QLineF l(a, b);
  QLineF n = l.normalVector().unitVector();
  // From (0, 0) to (10, 0) with width 2 the offset is (0, -1) and the area below is 20; positive
  // means clockwise on screen. The two points must differ, or there is no direction to offset
  // from.
  const QPointF off = (n.p2() - n.p1()) * (width / 2);
  // clockwise for any direction: check the signed area and flip if needed
  QPointF p0 = a + off, p1 = b + off, p2 = b - off, p3 = a - off;
  const double area = (p1.x() - p0.x()) * (p2.y() - p0.y()) - (p2.x() - p0.x()) * (p1.y() - p0.y());
  if (area < 0) std::swap(p0, p3), std::swap(p1, p2);
  return polygon({p0, p1, p2, p3});
}

SvgPath& SvgPath::raw(const QString& d) {
  add(d);
  return *this;
}
