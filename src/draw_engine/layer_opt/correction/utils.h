#pragma once
// Geometry of the perspective correction: the level a reference line is turned to, the turning angle, and the
// axis-aligned rectangle a drawn quadrilateral is mapped onto. All in view space. Pure functions: any thread.

#include <QPointF>
#include <array>

// (e.x, s.y) when the line s-e is nearer horizontal (a 45-degree line counts as horizontal), else (s.x, e.y).
QPointF getRotateBasePoint(QPointF s, QPointF e);

// The angle, in radians, that carries the direction s→e onto the direction s→base point; positive turns
// clockwise on a y-down screen, as AffineTransform::rotation takes it; in (-pi, pi]. 0 for a line of no length.
double calculateRotationAngle(QPointF s, QPointF e);

// The rectangle centred on the mean of the four points (top-left, top-right, bottom-right, bottom-left), as wide
// as the longer of the top and bottom edges and as high as the longer of the left and right edges; its corners in
// the same order.
std::array<QPointF, 4> calcSrcRectPts(const std::array<QPointF, 4>& pts);
