/*
 * Lets a pointer reshape a four-corner frame and turns the result into a perspective matrix.
 * updateAdjustOpt has to run first: it leaves the grabbed part in adjustOpt, which onMoveUpdate
 * then reads to choose the corners it moves. Moves and getTransform pass the same gate,
 * isRegularFrame, so a frame that a move accepts also meets the shape test of the solve. Index
 * order (top-left, then round to bottom-left) is shared by all of them.
 */
#include "draw_engine/layer_opt/utils/quadrilateral.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <stdexcept>

#include "draw_engine/layer_opt/utils/points_opt.h"
#include "kesta/kesta_utils.h"

namespace {

constexpr QRgb kFrameColor = 0xA0946AFF;
constexpr QRgb kHandleFill = 0xA0FFFFFF;

// Twice the signed area of the triangle spanned by u and v; zero when they are parallel.
double cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// No corner triangle thinner than the native solve accepts: it measures twice each triangle's area against
// the spread of the points, on float inputs, so this keeps a margin over its limit.
bool solvableCorners(const Quadrilateral::Points& p) {
  double minX = p[0].x(), maxX = minX, minY = p[0].y(), maxY = minY;
  for (const QPointF& q : p) {
    minX = std::min(minX, q.x()), maxX = std::max(maxX, q.x());
    minY = std::min(minY, q.y()), maxY = std::max(maxY, q.y());
  }
  const double extent = std::max(maxX - minX, maxY - minY);
  // Scales with the square of the size, as areas do, so a frame and its enlarged copy get the same
  // answer. At an extent of 1000 the limit is 4: a corner 0.003 off the 1000-long line between its
  // neighbours gives 3 and fails, 0.006 off gives 6 and passes.
  const double tolerance = 4e-6 * extent * extent;
  for (size_t i = 0; i < 4; ++i) {
    // Written as a negated "greater than" so that a NaN product is refused too. The indexes wrap:
    // i = 3 tests corners 3, 0 and 1.
    if (!(std::abs(cross(p[(i + 1) % 4] - p[i], p[(i + 2) % 4] - p[(i + 1) % 4])) > tolerance)) return false;
  }
  return true;
}

// Only the first `count` entries mean anything. The rest are zero, which is also the index of the
// top-left corner, so a loop over all four would move that corner by mistake.
std::array<size_t, 4> movedIndexes(MouseAdjustOpt opt, size_t& count) {
  switch (opt) {
    case MouseAdjustOpt::topLeft:
      count = 1;
      return {0};
    case MouseAdjustOpt::topRight:
      count = 1;
      return {1};
    case MouseAdjustOpt::bottomRight:
      count = 1;
      return {2};
    case MouseAdjustOpt::bottomLeft:
      count = 1;
      return {3};
    case MouseAdjustOpt::left:
      count = 2;
      return {0, 3};
    case MouseAdjustOpt::top:
      count = 2;
      return {0, 1};
    case MouseAdjustOpt::right:
      count = 2;
      return {1, 2};
    case MouseAdjustOpt::bottom:
      count = 2;
      return {2, 3};
    case MouseAdjustOpt::inArea:
      count = 4;
      return {0, 3, 1, 2};
    case MouseAdjustOpt::none:
    case MouseAdjustOpt::outArea:
      break;
  }
  count = 0;
  return {};
}

}  // namespace

void Quadrilateral::initPtsByImgRect(const QRectF& rect, const PointMap& map) {
  srcPts = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
  for (size_t i = 0; i < 4; ++i) pts[i] = map ? map(srcPts[i]) : srcPts[i];
}

MouseAdjustOpt Quadrilateral::updateAdjustOpt(QPointF position, const PointMap& toView) {
  Points v;
  for (size_t i = 0; i < 4; ++i) v[i] = toView ? toView(pts[i]) : pts[i];
  const QPointF &tl = v[0], &tr = v[1], &br = v[2], &bl = v[3];
  static constexpr MouseAdjustOpt corners[] = {MouseAdjustOpt::topLeft, MouseAdjustOpt::topRight,
                                               MouseAdjustOpt::bottomRight, MouseAdjustOpt::bottomLeft};
  adjustOpt = MouseAdjustOpt::outArea;
  bool found = false;
  // Corners go before edges because a spot near a corner is also near the two edges that meet
  // there. The first match wins, not the nearest: 25 pixels from top-left and 15 from top-right
  // grabs top-left.
  for (size_t i = 0; i < 4 && !found; ++i) {
    if (distance(position, v[i]) < kHandleViewPx) adjustOpt = corners[i], found = true;
  }
  if (!found) {
    // Edges catch positions on both their sides, so they take precedence over the inside. In a
    // rectangular frame 60 view pixels wide every inner point is within 30 of the left or right
    // edge, and inArea is not reached.
    if (isDistanceLessThanWidth(position, tl, bl))
      adjustOpt = MouseAdjustOpt::left;
    else if (isDistanceLessThanWidth(position, tl, tr))
      adjustOpt = MouseAdjustOpt::top;
    else if (isDistanceLessThanWidth(position, tr, br))
      adjustOpt = MouseAdjustOpt::right;
    else if (isDistanceLessThanWidth(position, bl, br))
      adjustOpt = MouseAdjustOpt::bottom;
    else if (isPointInsideConvexQuadrilateral({tl, tr, br, bl}, position))
      adjustOpt = MouseAdjustOpt::inArea;
  }
  return adjustOpt;
}

bool Quadrilateral::onMoveUpdate(const MoveOpt& opt) {
  const Points old = pts;
  const QPointF delta = opt.delta.value_or(QPointF());
  // With neither a handler nor a delta this is a move by zero.
  const PointMap map = opt.ptHandle ? opt.ptHandle : PointMap([delta](QPointF p) { return p + delta; });
  size_t count = 0;
  const auto indexes = movedIndexes(adjustOpt, count);
  for (size_t k = 0; k < count; ++k) pts[indexes[k]] = map(pts[indexes[k]]);
  if (isRegularFrame(pts)) return true;
  // All points go back together, since an edge or area move has changed several. With nothing
  // grabbed no point changed, and the answer only tells whether the frame is regular.
  pts = old;
  return false;
}

std::optional<AffineTransform::Matrix> Quadrilateral::getTransform(bool revesed,
                                                                   const std::optional<Points>& spSrcPts) const {
  const Points& src = spSrcPts ? *spSrcPts : srcPts;
  if (!isRegularFrame(src) || !isRegularFrame(pts)) return std::nullopt;
  AffineTransform::Matrix m;
  try {
    // The reverse direction is solved by swapping the point sets, not by inverting the forward
    // matrix.
    m = revesed ? getPerspectiveTransform(pts, src) : getPerspectiveTransform(src, pts);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!AffineTransform::isUsable(m)) return std::nullopt;
  return m;
}

void Quadrilateral::paintToCanvas(QPainter& canvas, const PointMap& toView) const {
  Points v;
  // The points are mapped before stroking, so the pen widths below are not scaled along with the
  // frame.
  for (size_t i = 0; i < 4; ++i) v[i] = toView ? toView(pts[i]) : pts[i];
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.moveTo(v[0]);
  for (size_t i = 1; i < 4; ++i) frame.lineTo(v[i]);
  frame.closeSubpath();
  QPen pen(QColor::fromRgba(kFrameColor), 6);
  pen.setJoinStyle(Qt::RoundJoin);
  canvas.strokePath(frame, pen);

  QPainterPath handles;
  for (const QPointF& p : v) handles.addEllipse(p, 3, 3);
  pen.setWidthF(12);
  canvas.strokePath(handles, pen);
  // Filled last, because the 12-wide stroke around a radius of 3 covers the whole disc out to
  // radius 9; the fill then lightens its middle.
  canvas.fillPath(handles, QColor::fromRgba(kHandleFill));
  canvas.restore();
}

bool Quadrilateral::isPointInsideConvexQuadrilateral(const std::vector<QPointF>& points, QPointF point) {
  if (points.size() != 4) throw std::invalid_argument("Invalid number of vertices");
  QPainterPath path;
  // With the winding rule corners listed in either direction enclose the same area.
  path.setFillRule(Qt::WindingFill);
  path.moveTo(points[0]);
  for (size_t i = 1; i < 4; ++i) path.lineTo(points[i]);
  path.closeSubpath();
  return path.contains(point);
}

bool Quadrilateral::isRegularFrame(const Points& p) {
  return isProperQuad(p[0], p[1], p[2], p[3], kMinEdge) && solvableCorners(p);
}

// The average of the corners, which in an uneven frame differs from the centre of its area.
QPointF Quadrilateral::centroid() const { return calcCenter({pts.begin(), pts.end()}); }

// Leaves four coincident points, which are no regular frame: until new points are set,
// getTransform gives none and onMoveUpdate answers false.
void Quadrilateral::clear() {
  pts = {};
  srcPts = {};
  adjustOpt = MouseAdjustOpt::none;
}
