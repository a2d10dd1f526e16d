/*
 * Tests what the Layer base class does for its subclasses: flags, copying, painting, gestures and
 * the stored record. A TestLayer stands for a picture or for the board, whose own transform maps
 * board to view, while a picture's maps layer to board. For gestures, a BoardScope supplies the
 * board and hold() ties a layer to it; pointer positions are in view pixels and are carried
 * through the board's transform before they change the layer. Move and pinch gestures run as
 * start, updates, end, and an anchor point may exist in between.
 */
#include "draw_engine/layer/layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/project/anchor_point.h"
#include "points.h"
#include "storage/byte_store.h"
#include "test_layer.h"
#include "test_support.h"

namespace {

// A board of the given size shown at `zoom` view pixels per board pixel, offset by `pan`.
std::shared_ptr<TestLayer> makeBoard(QSizeF size, double zoom, QPointF pan = {}) {
  // The scale comes before the pan, so the pan is in view pixels and is not zoomed: view = board *
  // zoom + pan.
  auto board = std::make_shared<TestLayer>(LayerType::board, size);
  board->scale(zoom, zoom);
  board->leftTranslate(pan);
  return board;
}

// Measures one unit through the layer's own transform. For a picture that is its scale on the
// board, for the board it is the zoom.
double scaleOf(const Layer& l) { return layerLengthToBoard(1, l.affine()); }

// A negative dy zooms in.
PointerScrollEvent wheel(double dy, QPointF pos) { return {QPointF(0, dy), pos}; }

struct LayerTest : ::testing::Test {};

}  // namespace

TEST_F(LayerTest, BaseDefaultsAndUnsupportedOperations) {
  TestLayer board(LayerType::board, QSizeF(10, 10));
  EXPECT_TRUE(board.visibility());
  EXPECT_FALSE(board.lock());
  // Every gesture bit starts switched on; tests turn one off by masking it out.
  EXPECT_EQ(board.gestureFlags(), 0xFFFFFFFFu);
  EXPECT_TRUE(board.thumbnail().isNull());
  // The message text is part of the check, so the exception is caught by hand where EXPECT_THROW
  // would compare just the type.
  try {
    board.clone();
    ADD_FAILURE() << "clone of the board must fail";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unsupport layer");
  }
  try {
    board.getImage();
    ADD_FAILURE() << "getImage of the board must fail";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unsupport getImage");
  }
  // the "type" a project file stores: a rename would break every saved project
  const std::pair<LayerType, const char*> stored[] = {{LayerType::unknow, "unknow"},
                                                      {LayerType::board, "board"},
                                                      {LayerType::image, "image"},
                                                      {LayerType::color, "color"}};
  // Both directions are checked, since saving goes from type to name and loading from name to
  // type.
  for (auto [type, name] : stored) {
    EXPECT_EQ(enumName(type), name);
    EXPECT_EQ(enumFromName<LayerType>(QString::fromLatin1(name)), type) << name;
  }
}

TEST_F(LayerTest, CopyFromTakesFlagsSizeAndAMatrixCopy) {
  // The two layers start with different types and sizes, so a field that was not copied shows up.
  TestLayer a(LayerType::image, QSizeF(30, 20)), b(LayerType::color, QSizeF(1, 1));
  a.setVisibility(false);
  a.setLock(true);
  a.leftTranslate(QPointF(5, 6));
  int heard = 0;
  auto h = b.addVisibilityListener([&] { ++heard; });
  b.copyFrom(a);
  // Copying the hidden state into a visible layer must notify its listeners, once.
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(b.visibility());
  EXPECT_TRUE(b.lock());
  EXPECT_EQ(b.size(), QSizeF(30, 20));
  // The type belongs to the target and is not copied.
  EXPECT_EQ(b.type, LayerType::color);
  // Moving the source afterwards must not reach the copy, whose origin stays at (5, 6).
  a.leftTranslate(QPointF(100, 0));
  EXPECT_EQ(b.affine().transform(QPointF(0, 0)), QPointF(5, 6));
}

TEST_F(LayerTest, PaintDrawsInLayerSpaceClippedToTheBoardUnlessAskedNot) {
  AffineTransform board;
  board.scale(0.5, 0.5);
  TestLayer layer(LayerType::image, QSizeF(100, 100));
  // In the view the layer covers x 75 to 125, and the board ends at x 100. Pixel 80 is therefore
  // drawn in both rounds, while pixel 110 is drawn just without the clip.
  layer.leftTranslate(QPointF(150, 0));  // half of it lies off the 200 x 200 board
  for (bool clip : {true, false}) {
    QImage img(200, 200, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    {
      CanvasPlus canvas(&p);
      layer.paint(canvas, board, QSizeF(200, 200), {.clip = clip, .decoration = false});
    }
    p.end();
    EXPECT_EQ(img.pixelColor(80, 10), QColor(Qt::red)) << clip;
    EXPECT_EQ(img.pixelColor(110, 10).alpha(), clip ? 0 : 255) << clip;
  }
}

TEST_F(LayerTest, BoundToWidgetSpansTwoCorners) {
  AffineTransform board;
  TestLayer layer(LayerType::image, QSizeF(100, 100));
  AffineTransform turned = layer.affine();
  turned.rotationNoPerspective(M_PI / 4);
  layer.setAffine(turned);
  // boundToWidget() spans the images of two opposite corners, not all four. At 45 degrees (0, 0)
  // stays and (100, 100) goes to (0, 141.4), so the width collapses to 0 while the true bounds are
  // 141.4 wide.
  const QRectF spanned = layer.boundToWidget(board);
  const QRectF bounds = layerRectToWidget(layer.rect(), board, layer.affine());
  EXPECT_LT(spanned.width(), bounds.width());
  EXPECT_NEAR(spanned.width(), 0, 1e-9);  // (0,0) and (100,100) lie on one vertical line
  EXPECT_NEAR(spanned.height(), 100 * std::sqrt(2.0), 1e-9);

  TestLayer quarter(LayerType::image, QSizeF(100, 50));
  AffineTransform quarterTurn = quarter.affine();
  // Here (100, 50) goes to (-50, 100), left of the origin. The result has to be put in order, left
  // edge -50 and width 50, and for quarter turns it equals the true bounds.
  quarterTurn.rotationNoPerspective(M_PI / 2);
  quarter.setAffine(quarterTurn);
  const QRectF q = quarter.boundToWidget(board);
  const QRectF qb = layerRectToWidget(quarter.rect(), board, quarter.affine());
  EXPECT_NEAR(q.left(), qb.left(), 1e-9);
  EXPECT_NEAR(q.width(), qb.width(), 1e-9);
  EXPECT_NEAR(q.height(), qb.height(), 1e-9);
  EXPECT_GT(q.width(), 0);  // a turned layer still gives a rectangle with positive size
}

TEST_F(LayerTest, FitBoardSizePosCentresAtEightyPercent) {
  TestLayer layer(LayerType::image, QSizeF(1000, 500));
  layer.fitBoardSizePos(QSizeF(2048, 2048));
  // The width is the tighter side: s = 1.6384 makes the layer 1638.4 x 819.2, leaving 204.8 on the
  // left and right and 614.4 above and below.
  const double s = 0.8 * 2048 / 1000;
  expectNear(layer.affine().transform(QPointF(0, 0)), QPointF((2048 - s * 1000) / 2, (2048 - s * 500) / 2));
  expectNear(layer.affine().transform(QPointF(1000, 500)), QPointF((2048 + s * 1000) / 2, (2048 + s * 500) / 2));
}

TEST_F(LayerTest, ZoomLimits) {
  auto board = makeBoard(QSizeF(2048, 2048), 0.25);
  BoardScope scope(board);
  // limitScaleVal() returns a factor relative to the present scale. At zoom 0.25 the board may
  // shrink to 0.25 * 0.03125 = 0.0078125, which is 16 view pixels wide, or grow 64 times to zoom
  // 16.
  EXPECT_NEAR(board->limitScaleVal(0.001), 0.03125, 1e-12);
  EXPECT_NEAR(board->limitScaleVal(1000), 64, 1e-9);
  EXPECT_EQ(board->limitScaleVal(1.5), 1.5);
  auto close = makeBoard(QSizeF(2048, 2048), 16);
  // Already at zoom 16, the board gets factor 1, which means no change, instead of an error.
  EXPECT_NEAR(close->limitScaleVal(1.1), 1.0, 1e-12);

  board->setAffine(AffineTransform());
  board->scale(0.5, 0.5);
  TestLayer layer(LayerType::image, QSizeF(1000, 500));
  scope.hold(layer);
  // The layer has scale 1, so the factor is also its resulting scale: 1000 pixels shrink to 32.768
  // on the board. The upper limit of 128 on a board at zoom 0.5 gives 64 view pixels per layer
  // pixel.
  EXPECT_NEAR(layer.limitScaleVal(0.0001), 0.032768, 1e-12);
  EXPECT_NEAR(layer.limitScaleVal(1e6), 128, 1e-9);
}

TEST_F(LayerTest, MovesAreClampedSoTheLayerStillTouchesTheBoard) {
  BoardScope scope(makeBoard(QSizeF(1000, 800), 1));
  TestLayer layer(LayerType::image, QSizeF(200, 100));
  scope.hold(layer);
  layer.leftTranslate(QPointF(100, 100));  // bounds (100,100)-(300,200)
  struct Case {
    QPointF move, clamped;
  };
  // The layer may go until its edge meets the board's: right by 1000 - 100 = 900, left by 300,
  // down by 800 - 100 = 700, up by 200. The axes are clamped separately, so -10 survives beside
  // -200. A NaN on one axis cancels the whole move, the valid 3 included.
  for (const Case& c : {Case{{2000, 0}, {900, 0}}, Case{{-500, 0}, {-300, 0}}, Case{{0, 5000}, {0, 700}},
                        Case{{-10, -600}, {-10, -200}}, Case{{kNaN, 3}, {0, 0}}}) {
    const QPointF got = layer.limitMoveOffset(c.move);
    EXPECT_EQ(got, c.clamped) << c.move.x() << "," << c.move.y();
  }
  // The board is kept on the canvas instead.
  TestLayer& board = static_cast<TestLayer&>(scope.board());
  // The limits here are those of the canvas: the board's left edge stops at x 800, and its bottom
  // edge at 800 - 800 = 0.
  EXPECT_EQ(board.limitMoveOffset(QPointF(5000, -5000)), QPointF(800, -800));
}

TEST_F(LayerTest, WheelZoomsAboutThePointerAndStopsAtOneHundredPercent) {
  BoardScope scope(makeBoard(QSizeF(4000, 4000), 0.5, QPointF(10, 10)));
  struct Case {
    double startScale;
    double delta;
    double expectedScale;
  };
  // A step that would cross 1 is cut to exactly 1: 0.95 * 1.1 = 1.045 becomes 1, and so does 1.05
  // / 1.1 = 0.955. Starting at 1 the step is taken in full, or the layer could never leave it. The
  // scale meant is the layer's on the board; the board's zoom of 0.5 plays no part.
  const Case cases[] = {
      {0.5, -1, 0.55},      // up: zoom in by 1.1
      {0.5, 1, 0.5 / 1.1},  // down: out
      {0.5, 0, 0.5 / 1.1},  // no delta counts as down
      {0.95, -1, 1.0},      // lands on 100 %
      {1.0, -1, 1.1},       // and leaves it at the next step
      {1.05, 1, 1.0},      {1.0, 1, 1.0 / 1.1},
  };
  for (const Case& c : cases) {
    TestLayer layer(LayerType::image, QSizeF(1000, 600));
    scope.hold(layer);
    layer.scale(c.startScale, c.startScale);
    layer.leftTranslate(QPointF(300, 200));
    const QPointF pointer(400, 300);
    // The pointer goes back through both transforms: (400, 300) is board (780, 580), and at start
    // scale 0.5 that is layer point (960, 760). This layer point must still map to the same board
    // point after the zoom.
    const QPointF boardPoint = scope.board().affine().invTransform(pointer);
    const QPointF under = layer.affine().invTransform(boardPoint);
    EXPECT_TRUE(layer.onWheelScrollEvent(wheel(c.delta, pointer)));
    EXPECT_NEAR(scaleOf(layer), c.expectedScale, 1e-12) << c.startScale << " " << c.delta;
    expectNear(layer.affine().transform(under), boardPoint, 1e-9);  // the point under the pointer stays
  }
}

TEST_F(LayerTest, BoardWheelIsNeverHeldAtOneHundredPercent) {
  auto board = makeBoard(QSizeF(2048, 2048), 0.95);
  BoardScope scope(board);
  board->onWheelScrollEvent(wheel(-1, QPointF(100, 100)));
  // 1.045 passes 1 without stopping, though a picture layer with the same start is held there.
  EXPECT_NEAR(scaleOf(*board), 0.95 * 1.1, 1e-12);
}

TEST_F(LayerTest, WheelFlagsSwitchZoomAndStop) {
  BoardScope scope(makeBoard(QSizeF(4000, 4000), 1));
  TestLayer layer(LayerType::image, QSizeF(1000, 600));
  scope.hold(layer);
  layer.scale(0.95, 0.95);
  // With the stop switched off, the step from 0.95 runs past 1 as it does on the board.
  layer.setGestureFlags(layer.gestureFlags() & ~Layer::kGestureStopAt100);
  layer.onWheelScrollEvent(wheel(-1, QPointF(0, 0)));
  EXPECT_NEAR(scaleOf(layer), 0.95 * 1.1, 1e-12);
  layer.setGestureFlags(layer.gestureFlags() & ~Layer::kGestureWheelZoom);
  // The event still counts as handled with zooming off; the unchanged scale below shows it did
  // nothing.
  EXPECT_TRUE(layer.onWheelScrollEvent(wheel(-1, QPointF(0, 0))));
  EXPECT_NEAR(scaleOf(layer), 0.95 * 1.1, 1e-12);
}

TEST_F(LayerTest, MoveFollowsThePointerInBoardSpace) {
  BoardScope scope(makeBoard(QSizeF(1000, 800), 2, QPointF(50, 0)));
  TestLayer layer(LayerType::image, QSizeF(100, 100));
  scope.hold(layer);
  // The start returns false although it does begin the gesture, as the anchor point below shows.
  EXPECT_FALSE(layer.onMoveStart(moveAt(QPointF(70, 20))));  // board (10, 10)
  ASSERT_TRUE(layer.anchorPoint() && layer.anchorPoint()->xAnchor);
  EXPECT_TRUE(layer.onMoveUpdate(moveAt(QPointF(90, 60))));  // board (20, 30)
  // The move is the difference in board space, (20, 30) - (10, 10) = (10, 20), and not the view
  // distance of (20, 40).
  expectNear(layer.affine().transform(QPointF(0, 0)), QPointF(10, 20));
  EXPECT_TRUE(layer.onMoveEnd(moveAt(QPointF(90, 60))));
  // The end drops the anchor point, so no snapping state leaks into the next gesture.
  EXPECT_FALSE(layer.anchorPoint());

  // With moving switched off the update returns false, and the layer keeps the place the first
  // gesture gave it.
  layer.setGestureFlags(layer.gestureFlags() & ~Layer::kGestureMove);
  layer.onMoveStart(moveAt(QPointF(90, 60)));
  EXPECT_FALSE(layer.onMoveUpdate(moveAt(QPointF(500, 500))));
  expectNear(layer.affine().transform(QPointF(0, 0)), QPointF(10, 20));
}

TEST_F(LayerTest, MoveSnapsTheCentreOntoTheBoardCentre) {
  BoardScope scope(makeBoard(QSizeF(1000, 800), 1));
  TestLayer layer(LayerType::image, QSizeF(100, 100));
  scope.hold(layer);
  layer.leftTranslate(QPointF(400, 100));  // centre (450, 150)
  layer.onMoveStart(moveAt(QPointF(450, 150)));
  // The pointer moved 30, so the centre would be at x 480; being 20 from the board's centre line
  // it jumps to 500. The y centre, 150, is far from 400 and stays free.
  layer.onMoveUpdate(moveAt(QPointF(480, 150)));  // free centre 480: within 24 of 500
  expectNear(layer.affine().transform(QPointF(50, 50)), QPointF(500, 150));
  // The free centre is now x 490, still close enough to hold 500, while y follows the pointer to
  // 155. Snapping works on each axis alone.
  layer.onMoveUpdate(moveAt(QPointF(490, 155)));
  expectNear(layer.affine().transform(QPointF(50, 50)), QPointF(500, 155));
}

TEST_F(LayerTest, BoardMovesByTheViewDeltaWithinTheCanvas) {
  auto board = makeBoard(QSizeF(1000, 800), 0.5, QPointF(100, 100));
  BoardScope scope(board);
  board->onMoveStart(moveAt(QPointF(0, 0)));
  // The board follows the event's delta, the second argument, since its own transform is what
  // turns positions into board space.
  EXPECT_TRUE(board->onMoveUpdate(moveAt(QPointF(30, 40), QPointF(30, 40))));
  expectNear(board->affine().transform(QPointF(0, 0)), QPointF(130, 140));
  // The pointer position is (0, 0) again and must not matter. The left edge stops at x 800 on the
  // canvas, and y keeps the 140 from before.
  board->onMoveUpdate(moveAt(QPointF(0, 0), QPointF(5000, 0)));  // clamped at the canvas's right edge
  expectNear(board->affine().transform(QPointF(0, 0)), QPointF(800, 140));
}

TEST_F(LayerTest, PinchScalesAboutTheFocalPointAndPans) {
  BoardScope scope(makeBoard(QSizeF(2000, 2000), 1));
  TestLayer layer(LayerType::image, QSizeF(400, 400));
  scope.hold(layer);
  layer.leftTranslate(QPointF(100, 100));
  layer.onScaleStart(QPointF(200, 200), QPointF(150, 200), QPointF(250, 200));
  // With the layer at (100, 100), view point (200, 200) is layer point (100, 100).
  const QPointF under = layer.affine().invTransform(QPointF(200, 200));
  EXPECT_TRUE(layer.onScaleUpdate({QPointF(200, 200), 1.5, 0.0}));
  EXPECT_NEAR(scaleOf(layer), 1.5, 1e-12);
  expectNear(layer.affine().transform(under), QPointF(200, 200));
  // Relative step 1.5 about the new focal point, then the pan by the focal point's movement (30, 10):
  // (200, 200) goes to (230, 210) + 1.5 * (-30, -10) + (30, 10).
  EXPECT_TRUE(layer.onScaleUpdate({QPointF(230, 210), 2.25, 0.0}));
  // The event's scale counts from the start of the gesture, so the step is 2.25 / 1.5 = 1.5.
  // Applying 2.25 as a step would give 3.375.
  EXPECT_NEAR(scaleOf(layer), 2.25, 1e-12);
  expectNear(layer.affine().transform(under), QPointF(215, 205));
  EXPECT_FALSE(layer.anchorPoint());
  EXPECT_FALSE(layer.onScaleEnd());
}

TEST_F(LayerTest, PinchTurnsOnlyPastTheThresholdAndSnapsUpright) {
  BoardScope scope(makeBoard(QSizeF(2000, 2000), 1));
  TestLayer layer(LayerType::image, QSizeF(400, 200));
  scope.hold(layer);
  layer.leftTranslate(QPointF(500, 500));
  const QPointF focal(700, 600);
  layer.onScaleStart(focal, {}, {});
  // Small turns, either way, are taken for unsteady fingers: up to 0.2 nothing rotates and no
  // anchor point is made.
  for (double r : {0.05, -0.2, 0.2}) {
    layer.onScaleUpdate({focal, 1.0, r});
    EXPECT_NEAR(calcRotationAngle(layer.affine()), 0.0, 1e-12) << r;
    EXPECT_FALSE(layer.anchorPoint()) << r;
  }
  layer.onScaleUpdate({focal, 1.0, 0.3});  // turning starts here, measured from 0.3: upright is held
  ASSERT_TRUE(layer.anchorPoint() && layer.anchorPoint()->radianAnchor);
  // The rotation at which turning began is kept, so the layer does not jump by the 0.3 spent on
  // passing the threshold.
  EXPECT_DOUBLE_EQ(layer.anchorPoint()->radianAnchor->startRotation, 0.3);
  EXPECT_NEAR(calcRotationAngle(layer.affine()), 0.0, 1e-6);
  layer.onScaleUpdate({focal, 1.0, 0.55});  // released
  layer.onScaleUpdate({focal, 1.0, 0.7});   // follows the fingers from 0
  // Turning counts from the update that released the upright hold: 0.7 - 0.55 = 0.15.
  EXPECT_NEAR(calcRotationAngle(layer.affine()), 0.15, 1e-4);
  // The layer point under the focal point stays there while it turns.
  expectNear(layer.affine().transform(QPointF(200, 100)), focal, 1e-2);
  layer.onScaleEnd();
  EXPECT_FALSE(layer.anchorPoint());
}

TEST_F(LayerTest, PinchOnTheBoardZoomsAndPansButNeverTurns) {
  auto board = makeBoard(QSizeF(1000, 1000), 0.5, QPointF(100, 50));
  BoardScope scope(board);
  board->onScaleStart(QPointF(300, 300), {}, {});
  board->onScaleUpdate({QPointF(300, 300), 1.2, 0.5});
  board->onScaleUpdate({QPointF(310, 300), 1.2, 1.5});
  EXPECT_NEAR(calcRotationAngle(board->affine()), 0.0, 1e-12);
  // The second update repeats a total scale of 1.2, so its step is 1 and the zoom stays at 0.5 *
  // 1.2 = 0.6. The rotations, well above a picture's threshold, are ignored.
  EXPECT_NEAR(scaleOf(*board), 0.6, 1e-12);
}

// Bad input is ignored and never corrupts the transform.
TEST_F(LayerTest, BadInputLeavesTheTransformAlone) {
  BoardScope scope(makeBoard(QSizeF(1000, 800), 1));
  // One way of feeding bad values to a layer. The input runs a full gesture where the bad value
  // arrives after the start, since an update alone would have no gesture to act on.
  struct Case {
    const char* name;
    QSizeF size;
    std::function<void(Layer&)> input;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The sizes matter too: a layer with no area or a NaN side has no usable bounds to clamp
  // against, so even ordinary moves, wheel steps and pinches must leave it alone.
  const Case cases[] = {
      {"NaN move", QSizeF(100, 100),
       [](Layer& l) {
         l.onMoveStart(moveAt(QPointF(10, 10)));
         l.onMoveUpdate(moveAt(QPointF(kNaN, 10)));
       }},
      {"NaN move start", QSizeF(100, 100), [](Layer& l) { l.onMoveStart(moveAt(QPointF(kNaN, kNaN))); }},
      {"NaN wheel position", QSizeF(100, 100), [](Layer& l) { l.onWheelScrollEvent(wheel(-1, QPointF(kNaN, 0))); }},
      {"infinite pinch scale", QSizeF(100, 100),
       [inf](Layer& l) {
         l.onScaleStart(QPointF(5, 5), {}, {});
         l.onScaleUpdate({QPointF(5, 5), inf, 0});
       }},
      {"zero pinch scale then a step", QSizeF(100, 100),
       [](Layer& l) {
         l.onScaleStart(QPointF(5, 5), {}, {});
         l.onScaleUpdate({QPointF(5, 5), 0.0, 0});
       }},
      {"NaN rotation", QSizeF(100, 100),
       [](Layer& l) {
         l.onScaleStart(QPointF(5, 5), {}, {});
         l.onScaleUpdate({QPointF(5, 5), 1.0, kNaN});
       }},
      {"zero-size layer", QSizeF(0, 0),
       [](Layer& l) {
         l.onMoveStart(moveAt(QPointF(10, 10)));
         l.onMoveUpdate(moveAt(QPointF(20, 10)));
         l.onWheelScrollEvent(wheel(-1, QPointF(0, 0)));
         l.onScaleStart(QPointF(5, 5), {}, {});
         l.onScaleUpdate({QPointF(9, 5), 2.0, 1.0});
       }},
      {"NaN layer size", QSizeF(kNaN, 10), [](Layer& l) { l.onWheelScrollEvent(wheel(-1, QPointF(0, 0))); }},
  };
  for (const Case& c : cases) {
    // A fresh layer for each case keeps one bad input from hiding the effect of another.
    TestLayer layer(LayerType::image, c.size);
    scope.hold(layer);
    layer.leftTranslate(QPointF(20, 30));
    // Taken after the move to (20, 30), so a reset to identity would be noticed as well as a NaN.
    // The comparison has no tolerance.
    const AffineTransform before = layer.affine();
    c.input(layer);
    EXPECT_EQ(layer.affine(), before) << c.name;
  }
}

TEST_F(LayerTest, WithoutABoardOtherLayersIgnoreGestures) {
  TestLayer layer(LayerType::image, QSizeF(100, 100));
  EXPECT_FALSE(layer.onMoveStart(moveAt(QPointF(1, 1))));
  // A start returns false on a working layer too, so it is the update and the wheel, normally
  // true, that show the gestures being ignored.
  EXPECT_FALSE(layer.onMoveUpdate(moveAt(QPointF(5, 1))));
  EXPECT_FALSE(layer.onWheelScrollEvent(wheel(-1, QPointF(0, 0))));
  EXPECT_EQ(layer.affine(), AffineTransform());
}

namespace {

// The path is taken by value, because a coroutine can outlive a reference passed to it. The store
// is returned once its content is loaded, ready for read().
QCoro::Task<std::unique_ptr<ByteStore>> openForReading(QString path) {
  auto store = std::make_unique<ByteStore>(path, ByteStoreMode::readOnly);
  co_await store->loadFromFile();
  co_return store;
}

}  // namespace

TEST_F(LayerTest, BaseRecordRoundTrip) {
  QTemporaryDir dir;
  const QString path = dir.filePath("main");
  TestLayer layer(LayerType::color, QSizeF(640, 480));
  // Unequal scales and an offset on both axes, so swapped or dropped matrix entries would be
  // caught.
  layer.scale(0.5, 2);
  layer.leftTranslate(QPointF(3, -4));
  layer.setVisibility(false);
  layer.setLock(true);
  {
    ByteStore store(path, ByteStoreMode::writeOnly);
    // The prefix keeps one layer's keys apart from another's. Reader and writer must set the same
    // one, or the reads below would not find the fields.
    store.keyPrefixes << "layer_1";
    runTask(layer.genBufferTo(store));
    // The writer is released before the same path is opened for reading.
    store.release();
  }
  auto store = runTask(openForReading(path));
  store->keyPrefixes << "layer_1";
  // The raw fields are compared as well as the round trip: if writing and reading changed
  // together, the round trip would still pass while files already saved became unreadable.
  EXPECT_EQ(store->read("affine"), layer.affine().toBuffer());
  EXPECT_EQ(store->read("visibility"), QByteArray(1, '\0'));
  EXPECT_EQ(store->read("lockNf"), QByteArray(1, '\1'));
  EXPECT_EQ(store->read("type"), QByteArray("color"));
  EXPECT_EQ(store->readSize("size"), QSizeF(640, 480));

  // Starts with an empty size, the identity and default flags, so the values checked afterwards
  // must come from the store.
  TestLayer back(LayerType::color, QSizeF());
  runTask(back.setByBuffer(*store));
  EXPECT_EQ(back.affine(), layer.affine());
  EXPECT_FALSE(back.visibility());
  EXPECT_TRUE(back.lock());
  EXPECT_EQ(back.size(), QSizeF(640, 480));
}

TEST_F(LayerTest, StoredMatrixThatIsNotUsableIsNotTaken) {
  QTemporaryDir dir;
  const QString path = dir.filePath("main");
  QByteArray badMatrix = AffineTransform().toBuffer();
  const double nan = kNaN;
  // Overwrites the thirteenth double, 96 bytes in, and leaves the length valid, so the value
  // itself has to be checked and not just the buffer's size.
  std::memcpy(badMatrix.data() + 12 * 8, &nan, 8);
  {
    ByteStore store(path, ByteStoreMode::writeOnly);
    // No prefix is set on this store or on its reader, so the keys stand at the top level.
    store.write("affine", badMatrix);
    store.write("visibility", QByteArray(1, '\2'));  // anything but 1 reads as false
    store.write("lockNf", QByteArray(1, '\1'));
    store.write("type", "image");
    store.write("size", SizeToBuff::toBuffer(QSizeF(10, 20)));
    store.release();
  }
  auto store = runTask(openForReading(path));
  TestLayer layer(LayerType::image, QSizeF());
  // A place other than the origin tells keeping the old transform apart from falling back to the
  // identity.
  layer.leftTranslate(QPointF(7, 7));
  const AffineTransform before = layer.affine();
  // A bad matrix does not make loading fail: the flags and the size that follow are still taken.
  runTask(layer.setByBuffer(*store));
  EXPECT_EQ(layer.affine(), before);
  EXPECT_FALSE(layer.visibility());
  EXPECT_TRUE(layer.lock());
  EXPECT_EQ(layer.size(), QSizeF(10, 20));
}
