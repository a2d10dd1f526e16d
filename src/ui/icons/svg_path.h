#pragma once
// Builds SVG path data from simple shapes. Shapes wind clockwise unless `hole` is set, so a hole
// cut into a filled shape of the same path uses the opposite winding (nonzero fill rule).

#include <QPointF>
#include <QString>
#include <initializer_list>

class SvgPath {
 public:
  SvgPath& circle(double cx, double cy, double r, bool hole = false);
  SvgPath& ellipse(double cx, double cy, double rx, double ry, bool hole = false);
  SvgPath& rect(double x, double y, double w, double h, bool hole = false);
  SvgPath& roundRect(double x, double y, double w, double h, double r, bool hole = false);
  SvgPath& polygon(std::initializer_list<QPointF> points, bool hole = false);
  // A band between two radii from angle a0 to a1 (degrees, 0 = right, 90 = down), clockwise.
  SvgPath& arcBand(double cx, double cy, double rOuter, double rInner, double a0, double a1);
  // A straight bar of the given width between two points.
  SvgPath& line(QPointF a, QPointF b, double width);
  SvgPath& raw(const QString& d);

  const QString& data() const { return d_; }

 private:
  void add(const QString& s);
  QString d_;
};
