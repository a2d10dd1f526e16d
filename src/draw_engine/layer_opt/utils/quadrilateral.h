#pragma once
// The editable four-corner frame of the transform and the perspective correction: hit test, moves that
// keep it convex, the perspective matrix between its source and target points, and its drawing.
// UI thread only (getTransform calls the native library on the calling thread).

#include <QPointF>
#include <QRectF>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "draw_engine/affine_transform.h"
#include "draw_engine/layer_opt/utils/points_opt.h"

class QPainter;

// The part of a quadrilateral (points 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left) that a
// pointer grabbed.
enum class MouseAdjustOpt {
  none,
  topLeft,
  topRight,
  bottomRight,
  bottomLeft,
  left,
  top,
  right,
  bottom,
  inArea,
  outArea
};

class Quadrilateral {
 public:
  using Points = std::array<QPointF, 4>;
  using PointMap = std::function<QPointF(QPointF)>;

  // Corners are grabbed nearer than this many view pixels, edges within it.
  static constexpr double kHandleViewPx = kHandleHitWidth;
  // The shortest edge a kept frame may have, in the units of its points.
  static constexpr double kMinEdge = 1.0;

  Points pts{};     // target points
  Points srcPts{};  // source points
  MouseAdjustOpt adjustOpt = MouseAdjustOpt::none;

  // srcPts := the rectangle's corners (top-left, top-right, bottom-right, bottom-left); pts := their images.
  void initPtsByImgRect(const QRectF& rect, const PointMap& map);
  // Hit-tests a view-space position against the target points mapped to view space; stores the result.
  MouseAdjustOpt updateAdjustOpt(QPointF position, const PointMap& toView);

  struct MoveOpt {
    std::optional<QPointF> delta = std::nullopt;
    PointMap ptHandle = {};  // wins over delta
  };
  // Moves the grabbed part. The move is kept only when the frame stays a proper one (isRegularFrame);
  // otherwise the old points are put back and the answer is false.
  bool onMoveUpdate(const MoveOpt& opt);
  bool onMoveUpdate(QPointF delta) { return onMoveUpdate(MoveOpt{delta, {}}); }

  // The perspective matrix from the source set (spSrcPts when given, else srcPts) onto pts, or from pts
  // onto the source set when `revesed`. None when either set is not a proper frame or the solve gives
  // no usable matrix, so a degenerate frame never becomes a transform.
  std::optional<AffineTransform::Matrix> getTransform(bool revesed = false,
                                                      const std::optional<Points>& spSrcPts = std::nullopt) const;

  // The frame and its corner handles, on a painter already in view space.
  void paintToCanvas(QPainter& canvas, const PointMap& toView) const;

  // Throws std::invalid_argument "Invalid number of vertices" for other than four points.
  static bool isPointInsideConvexQuadrilateral(const std::vector<QPointF>& points, QPointF point);
  // Finite, every edge at least kMinEdge long, and strictly convex (either winding, no three corners on
  // a line): the frames from which a perspective matrix can be solved and inverted.
  static bool isRegularFrame(const Points& points);

  QPointF centroid() const;
  void clear();

  const QPointF& operator[](int index) const { return pts.at(static_cast<size_t>(index)); }
  QPointF& operator[](int index) { return pts.at(static_cast<size_t>(index)); }
};
