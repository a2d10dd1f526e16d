/*
 * Checks the four-cornered frame that a user drags to distort a picture. initPtsByImgRect sets the
 * source corners and their mapped images, updateAdjustOpt stores which part lies under the
 * pointer, and onMoveUpdate then moves the corners of that part, or refuses the move if the frame
 * would stop being a proper convex shape. getTransform turns the two sets of corners into a
 * matrix, or into nothing when either set is degenerate. The grabbed part is kept in adjustOpt
 * between calls, so a hit test or a direct assignment has to come before a move.
 */
#include "draw_engine/layer_opt/utils/quadrilateral.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <limits>
#include <stdexcept>

namespace {

using Points = Quadrilateral::Points;

// With this mapping view and frame coordinates coincide, so pointer positions in the cases can be
// compared directly with the corners.
const Quadrilateral::PointMap kIdentity = [](QPointF p) { return p; };

// Only pts is replaced after the initialisation; srcPts keeps the corners of the 400 by 300
// rectangle, and the transform tests rely on that.
Quadrilateral frame(const Points& pts) {
  Quadrilateral q;
  q.initPtsByImgRect(QRectF(0, 0, 400, 300), kIdentity);
  q.pts = pts;
  return q;
}

// Index order is top-left, top-right, bottom-right, bottom-left with y pointing down. The expected
// results by index depend on it.
const Points kSquare{QPointF(100, 100), QPointF(300, 100), QPointF(300, 300), QPointF(100, 300)};

void expectPoint(QPointF actual, QPointF expected, double tol, const std::string& what) {
  EXPECT_NEAR(actual.x(), expected.x(), tol) << what;
  EXPECT_NEAR(actual.y(), expected.y(), tol) << what;
}

}  // namespace

TEST(Quadrilateral, NewFrameIsAtTheOriginWithNothingGrabbed) {
  Quadrilateral q;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i], QPointF());
    EXPECT_EQ(q.srcPts[static_cast<size_t>(i)], QPointF());
  }
  EXPECT_EQ(q.adjustOpt, MouseAdjustOpt::none);
  q = frame(kSquare);
  // Grabs the top-left corner first, so that clear has a state other than none to reset.
  q.updateAdjustOpt({100, 100}, kIdentity);
  q.clear();
  EXPECT_EQ(q.adjustOpt, MouseAdjustOpt::none);
  EXPECT_EQ(q[2], QPointF());
  EXPECT_EQ(q.srcPts[2], QPointF());
}

TEST(Quadrilateral, InitTakesTheRectangleCornersAndTheirImages) {
  Quadrilateral q;
  // Scaling and shifting together show that the mapping is applied to each corner: (40, 30)
  // becomes (85, 67), while srcPts keeps the unmapped values.
  q.initPtsByImgRect(QRectF(0, 0, 40, 30), [](QPointF p) { return p * 2 + QPointF(5, 7); });
  const Points src{QPointF(0, 0), QPointF(40, 0), QPointF(40, 30), QPointF(0, 30)};
  EXPECT_EQ(q.srcPts, src);
  EXPECT_EQ(q[0], QPointF(5, 7));
  EXPECT_EQ(q[1], QPointF(85, 7));
  EXPECT_EQ(q[2], QPointF(85, 67));
  EXPECT_EQ(q[3], QPointF(5, 67));
  expectPoint(q.centroid(), QPointF(45, 37), 1e-12, "centroid");
}

TEST(Quadrilateral, HitTestOrderAndDistances) {
  struct Case {
    const char* what;
    QPointF position;
    MouseAdjustOpt expected;
  };
  // Corners are tried first and need a distance below 32; edges follow and accept exactly 32. At
  // (132, 100) the corner therefore misses, and both the left and the top edge are within reach,
  // so the order of the tests decides for left.
  const Case cases[] = {
      {"on a corner", {100, 100}, MouseAdjustOpt::topLeft},
      {"just inside 32 of a corner", {131.9, 100}, MouseAdjustOpt::topLeft},
      {"exactly 32 from a corner, on the left edge", {100, 132}, MouseAdjustOpt::left},
      {"32 from the corner at the end of the left edge: left before top", {132, 100}, MouseAdjustOpt::left},
      {"top-right", {310, 95}, MouseAdjustOpt::topRight},
      {"bottom-right", {290, 290}, MouseAdjustOpt::bottomRight},
      {"bottom-left", {110, 310}, MouseAdjustOpt::bottomLeft},
      {"left edge within 32", {68, 200}, MouseAdjustOpt::left},
      {"top edge", {200, 132}, MouseAdjustOpt::top},
      {"right edge", {332, 200}, MouseAdjustOpt::right},
      {"bottom edge", {200, 269}, MouseAdjustOpt::bottom},
      {"inside", {200, 200}, MouseAdjustOpt::inArea},
      {"outside beyond 32", {200, 332.5}, MouseAdjustOpt::outArea},
      {"outside past an end of the edge", {100, 20}, MouseAdjustOpt::outArea},
  };
  for (const Case& c : cases) {
    Quadrilateral q = frame(kSquare);
    EXPECT_EQ(q.updateAdjustOpt(c.position, kIdentity), c.expected) << c.what;
    // The answer must also be stored, because onMoveUpdate reads adjustOpt and not the returned
    // value.
    EXPECT_EQ(q.adjustOpt, c.expected) << c.what;
  }
}

TEST(Quadrilateral, SmallFrameGrabsTheFirstNearCorner) {
  Quadrilateral q = frame({QPointF(0, 0), QPointF(20, 0), QPointF(20, 20), QPointF(0, 20)});
  // The first corner in index order within reach wins, not the nearest. At (19, 11) the top-left
  // corner is about 22 away and still beats the top-right one at about 11.
  EXPECT_EQ(q.updateAdjustOpt({10, 10}, kIdentity), MouseAdjustOpt::topLeft);
  EXPECT_EQ(q.updateAdjustOpt({19, 11}, kIdentity), MouseAdjustOpt::topLeft);
  // Here the top-left corner is about 46 away and out of reach, while top-right and bottom-right
  // are both about 27 away, so the earlier index is taken.
  EXPECT_EQ(q.updateAdjustOpt({45, 10}, kIdentity), MouseAdjustOpt::topRight);
}

TEST(Quadrilateral, HitTestUsesTheViewMapping) {
  // Points stored at a quarter of their view positions: distances are measured in view pixels.
  Quadrilateral q = frame({QPointF(25, 25), QPointF(75, 25), QPointF(75, 75), QPointF(25, 75)});
  const auto toView = [](QPointF p) { return p * 4; };
  // The mapped corner is at (100, 100), 25 from the pointer.
  EXPECT_EQ(q.updateAdjustOpt({125, 100}, toView), MouseAdjustOpt::topLeft);
  EXPECT_EQ(q.updateAdjustOpt({200, 130}, toView), MouseAdjustOpt::top);
  EXPECT_EQ(q.updateAdjustOpt({200, 200}, toView), MouseAdjustOpt::inArea);
  // In stored coordinates (30, 30) would be inside the frame, close to a corner; in the view it is
  // about 99 from the nearest corner.
  EXPECT_EQ(q.updateAdjustOpt({30, 30}, toView), MouseAdjustOpt::outArea);
}

TEST(Quadrilateral, MovesThePointsOfTheGrabbedPart) {
  struct Case {
    MouseAdjustOpt grab;
    Points expected;
  };
  // The two components differ in size and sign, so swapped axes or a lost sign would show.
  const QPointF d(10, -5);
  const Points& s = kSquare;
  // An edge carries its two end corners along and the inside carries all four. With none or
  // outArea nothing moves, yet the answer is true because the square is still a proper frame.
  const Case cases[] = {
      {MouseAdjustOpt::topLeft, {s[0] + d, s[1], s[2], s[3]}},
      {MouseAdjustOpt::topRight, {s[0], s[1] + d, s[2], s[3]}},
      {MouseAdjustOpt::bottomRight, {s[0], s[1], s[2] + d, s[3]}},
      {MouseAdjustOpt::bottomLeft, {s[0], s[1], s[2], s[3] + d}},
      {MouseAdjustOpt::left, {s[0] + d, s[1], s[2], s[3] + d}},
      {MouseAdjustOpt::top, {s[0] + d, s[1] + d, s[2], s[3]}},
      {MouseAdjustOpt::right, {s[0], s[1] + d, s[2] + d, s[3]}},
      {MouseAdjustOpt::bottom, {s[0], s[1], s[2] + d, s[3] + d}},
      {MouseAdjustOpt::inArea, {s[0] + d, s[1] + d, s[2] + d, s[3] + d}},
      {MouseAdjustOpt::none, s},
      {MouseAdjustOpt::outArea, s},
  };
  for (const Case& c : cases) {
    Quadrilateral q = frame(kSquare);
    q.adjustOpt = c.grab;
    EXPECT_TRUE(q.onMoveUpdate(d)) << static_cast<int>(c.grab);
    EXPECT_EQ(q.pts, c.expected) << static_cast<int>(c.grab);
  }
}

TEST(Quadrilateral, PointHandleWinsOverDelta) {
  Quadrilateral q = frame(kSquare);
  q.adjustOpt = MouseAdjustOpt::inArea;
  // When a point function is given, it computes each new corner and the delta is ignored: (100,
  // 100) becomes (50, 50), not (1100, 1100).
  EXPECT_TRUE(q.onMoveUpdate({QPointF(1000, 1000), [](QPointF p) { return p * 0.5; }}));
  EXPECT_EQ(q[0], QPointF(50, 50));
  EXPECT_EQ(q[2], QPointF(150, 150));
}

TEST(Quadrilateral, CornerDragAcrossTheDiagonalIsRefusedAtTheFirstFold) {
  Quadrilateral q = frame(kSquare);
  q.adjustOpt = MouseAdjustOpt::topLeft;
  // Steps of 30 along the diagonal towards the bottom-right corner; the top-left corner meets the
  // diagonal 1-3 at (200, 200).
  Points lastKept = q.pts;
  int kept = 0;
  // The bound of 8 only ends the loop if no move is ever refused; the expected path is 130, 160,
  // 190, then a refusal at 220.
  for (int i = 0; i < 8; ++i) {
    if (!q.onMoveUpdate(QPointF(30, 30))) break;
    lastKept = q.pts;
    ++kept;
  }
  EXPECT_EQ(kept, 3);  // (190, 190) is the last convex shape; (220, 220) would fold it
  EXPECT_EQ(q.pts, lastKept);
  EXPECT_EQ(q[0], QPointF(190, 190));
  // A later move that keeps the frame convex is taken again.
  EXPECT_TRUE(q.onMoveUpdate(QPointF(-40, -40)));
  // The move starts from the last kept corner, 190 - 40 = 150. The refused 30 is not remembered
  // and added later.
  EXPECT_EQ(q[0], QPointF(150, 150));
}

TEST(Quadrilateral, DegenerateMovesAreRefused) {
  struct Case {
    const char* what;
    MouseAdjustOpt grab;
    QPointF delta;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case starts from the square. For the short edge, the top-right corner goes to (100.5,
  // 100), half a pixel from its neighbour.
  const Case cases[] = {
      {"corner onto the line of its neighbours", MouseAdjustOpt::topLeft, {100, 100}},  // (200, 200) on 1-3
      {"corner onto its neighbour", MouseAdjustOpt::topLeft, {200, 0}},
      {"edge shorter than a pixel", MouseAdjustOpt::topRight, {-199.5, 0}},
      {"left edge onto the right one", MouseAdjustOpt::left, {200, 0}},
      {"crossing into a bow-tie", MouseAdjustOpt::bottomRight, {-250, -150}},
      {"not finite", MouseAdjustOpt::topLeft, {nan, 0}},
  };
  for (const Case& c : cases) {
    Quadrilateral q = frame(kSquare);
    q.adjustOpt = c.grab;
    EXPECT_FALSE(q.onMoveUpdate(c.delta)) << c.what;
    // A refusal leaves the whole frame as it was, including corners that would have been fine by
    // themselves.
    EXPECT_EQ(q.pts, kSquare) << c.what;
  }
  // Nothing grabbed answers whether the current frame is a proper one.
  Quadrilateral q = frame({QPointF(0, 0), QPointF(0, 0), QPointF(0, 0), QPointF(0, 0)});
  q.adjustOpt = MouseAdjustOpt::none;
  EXPECT_FALSE(q.onMoveUpdate(QPointF(5, 5)));
}

TEST(Quadrilateral, FrameRegularity) {
  struct Case {
    const char* what;
    Points pts;
    bool regular;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Winding and mirroring do not matter, so a flipped frame stays usable. The shortest edge
  // allowed is inclusive: a length of 1 passes and 0.5 does not.
  const Case cases[] = {
      {"square", kSquare, true},
      {"counter-clockwise winding", {kSquare[0], kSquare[3], kSquare[2], kSquare[1]}, true},
      {"mirrored (flipped) corners", {kSquare[1], kSquare[0], kSquare[3], kSquare[2]}, true},
      {"general convex", {QPointF(30, 10), QPointF(380, 60), QPointF(350, 280), QPointF(20, 250)}, true},
      {"one pixel square", {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}, true},
      {"all equal", {QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)}, false},
      {"collinear", {QPointF(0, 0), QPointF(10, 0), QPointF(20, 0), QPointF(30, 0)}, false},
      {"three on a line", {QPointF(0, 0), QPointF(50, 50), QPointF(100, 100), QPointF(0, 100)}, false},
      {"bow-tie", {kSquare[0], kSquare[1], kSquare[3], kSquare[2]}, false},
      {"concave", {QPointF(0, 0), QPointF(100, 0), QPointF(30, 30), QPointF(0, 100)}, false},
      {"edge under a pixel", {QPointF(0, 0), QPointF(0.5, 0), QPointF(100, 100), QPointF(0, 100)}, false},
      {"infinite", {QPointF(0, 0), QPointF(inf, 0), QPointF(100, 100), QPointF(0, 100)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Quadrilateral::isRegularFrame(c.pts), c.regular) << c.what;
}

TEST(Quadrilateral, PointInsideNeedsFourVertices) {
  const std::vector<QPointF> four(kSquare.begin(), kSquare.end());
  EXPECT_TRUE(Quadrilateral::isPointInsideConvexQuadrilateral(four, {200, 200}));
  EXPECT_FALSE(Quadrilateral::isPointInsideConvexQuadrilateral(four, {50, 200}));
  // The message is part of the check, so the exception is caught by hand; FAIL is reached only if
  // nothing was thrown.
  try {
    Quadrilateral::isPointInsideConvexQuadrilateral({{0, 0}, {1, 0}, {1, 1}}, {0.5, 0.5});
    FAIL() << "three points were accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid number of vertices");
  }
}

TEST(Quadrilateral, TransformMapsSourceOntoTargetAndBack) {
  Quadrilateral q = frame({QPointF(30, 10), QPointF(380, 60), QPointF(350, 280), QPointF(20, 250)});
  const auto forward = q.getTransform();
  // The result is empty for degenerate frames, so it has to be tested before it is dereferenced
  // below.
  ASSERT_TRUE(forward);
  const auto back = q.getTransform(true);
  ASSERT_TRUE(back);
  for (size_t i = 0; i < 4; ++i) {
    // The matrix is computed numerically, so corners are compared within a thousandth of a pixel,
    // not exactly.
    expectPoint(AffineTransform::transformByMatrix(*forward, q.srcPts[i]), q.pts[i], 1e-3, "forward");
    expectPoint(AffineTransform::transformByMatrix(*back, q.pts[i]), q.srcPts[i], 1e-3, "reversed");
  }
  // With explicit source points and revesed, the target points go onto those.
  const Points rect{QPointF(0, 0), QPointF(200, 0), QPointF(200, 100), QPointF(0, 100)};
  const auto onto = q.getTransform(true, rect);
  ASSERT_TRUE(onto);
  for (size_t i = 0; i < 4; ++i)
    expectPoint(AffineTransform::transformByMatrix(*onto, q.pts[i]), rect[i], 1e-3, "onto");
  // The matrix keeps the z row and column of the identity.
  EXPECT_DOUBLE_EQ((*forward)[10], 1.0);
  // Together with element 10 these are the z row and z column of the 4 by 4 matrix, so z neither
  // affects x and y nor is changed by them.
  for (int k : {2, 6, 8, 9, 11, 14}) EXPECT_DOUBLE_EQ((*forward)[k], 0.0) << k;
}

TEST(Quadrilateral, DegenerateFramesGiveNoTransform) {
  const Points collinear{QPointF(0, 0), QPointF(50, 50), QPointF(100, 100), QPointF(0, 100)};
  const Points zeros{};
  EXPECT_FALSE(frame(collinear).getTransform());
  EXPECT_FALSE(frame(zeros).getTransform());
  // The frame itself is proper here; the explicit points passed in are what make the transform
  // impossible.
  EXPECT_FALSE(frame(kSquare).getTransform(true, zeros));
  // Swapping corners 1 and 2 makes the outline cross itself although all four corners are
  // distinct.
  Quadrilateral crossed = frame({kSquare[0], kSquare[2], kSquare[1], kSquare[3]});
  EXPECT_FALSE(crossed.getTransform());
  // A source rectangle collapsed to a line is refused too.
  Quadrilateral flat = frame(kSquare);
  // The sides are only 0.2 long, below the one pixel that an edge needs.
  flat.srcPts = {QPointF(0, 0), QPointF(10, 0), QPointF(10, 0.2), QPointF(0, 0.2)};
  EXPECT_FALSE(flat.getTransform());
}

TEST(Quadrilateral, PaintsTheFrameAndLightHandleCentres) {
  QImage image(200, 200, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter has its own block so that it has finished with the image before the pixels are
    // read.
    QPainter p(&image);
    Quadrilateral q = frame({QPointF(40, 40), QPointF(160, 40), QPointF(160, 160), QPointF(40, 160)});
    q.paintToCanvas(p, kIdentity);
  }
  const auto rgba = [&image](int x, int y) { return image.pixelColor(x, y); };
  // Middle of the top edge: the frame colour at alpha 160.
  EXPECT_NEAR(rgba(100, 40).alpha(), 160, 2);
  // Comparing channels instead of an exact colour leaves room for blending and antialiasing.
  EXPECT_GT(rgba(100, 40).blue(), rgba(100, 40).green());
  // A handle: the ring is frame-coloured, its centre is light.
  const QColor ring = rgba(40 + 7, 40);
  EXPECT_GT(ring.alpha(), 100);
  EXPECT_LT(ring.green(), 140);
  const QColor centre = rgba(40, 40);
  EXPECT_GT(centre.green(), 180);
  // Inside and far outside stay clear.
  EXPECT_EQ(rgba(100, 100).alpha(), 0);
  EXPECT_EQ(rgba(5, 5).alpha(), 0);
}
