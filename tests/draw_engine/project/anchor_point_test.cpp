#include "draw_engine/project/anchor_point.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"

namespace {

const QSizeF kBoard(1000, 800);
const QRectF kObj(0, 0, 100, 100);

AffineTransform zoom(double z) {
  AffineTransform t;
  t.scale(z, z);
  return t;
}

// Drags an object whose centre starts at `center` with the pointer, applying every move the anchor hands out,
// as the layer does. Answers the centre's x after each pointer position.
struct Drag {
  AffineTransform obj;
  AffineTransform board;
  AnchorPoint anchor;

  Drag(double centerX, double pointerX, double boardZoom = 1.0) : board(zoom(boardZoom)) {
    obj.leftTranslate(QPointF(centerX - 50, 350));
    anchor.initMoveAnchor(QPointF(pointerX, 400), kObj, kBoard, board, &obj);
  }
  double to(double pointerX) {
    obj.leftTranslate(anchor.magneticSuctionPt(QPointF(pointerX, 400)));
    return obj.transform(kObj.center()).x();
  }
};

// Follows a turn as the layer does: the object's angle changes by minus each turn handed out.
struct Turn {
  RadianAnchor anchor;
  double angle;
  Turn(double startRotation, double startAngle) : anchor(startRotation, startAngle), angle(startAngle) {}
  double to(double rotation) {
    angle -= anchor.getApplyDelta(angle, rotation);
    return angle;
  }
};

}  // namespace

TEST(AnchorPoint, ThresholdIs24ViewPixels) {
  for (auto [z, expected] : {std::pair{1.0, 24.0}, {2.0, 12.0}, {0.5, 48.0}}) {
    Drag d(100, 100, z);
    EXPECT_NEAR(d.anchor.threshold, expected, 1e-9) << z;
    EXPECT_NEAR(d.anchor.xAnchor->threshold, expected, 1e-9) << z;
    EXPECT_EQ(d.anchor.xAnchor->target, 500);
    EXPECT_EQ(d.anchor.yAnchor->target, 400);
  }
}

TEST(AnchorPoint, StartingInsideTheZoneDoesNotSnap) {
  Drag d(505, 505);
  EXPECT_DOUBLE_EQ(d.to(506), 506);  // follows the pointer, not pulled onto 500
  EXPECT_DOUBLE_EQ(d.to(540), 540);  // out of the zone
  EXPECT_DOUBLE_EQ(d.to(520), 500);  // back in: onto the line
  EXPECT_FALSE(d.anchor.yAnchor->isSnapped);
}

TEST(AnchorPoint, EnteringJumpsOntoTheLineHoldsAndReleasesBehind) {
  Drag d(450, 450);
  EXPECT_DOUBLE_EQ(d.to(460), 460);
  EXPECT_DOUBLE_EQ(d.to(477), 500);  // free position 23 away: exactly onto the line
  EXPECT_TRUE(d.anchor.xAnchor->isSnapped);
  EXPECT_DOUBLE_EQ(d.to(510), 500);  // held while the free position stays within 24
  EXPECT_DOUBLE_EQ(d.to(524), 500);
  EXPECT_DOUBLE_EQ(d.to(525), 500);  // leaving: stays for this update
  EXPECT_FALSE(d.anchor.xAnchor->isSnapped);
  EXPECT_DOUBLE_EQ(d.to(530), 505);  // then follows, 25 behind the free position
  EXPECT_DOUBLE_EQ(d.to(600), 575);
}

TEST(AnchorPoint, MoveCutShortIsMadeUpLater) {
  Drag d(100, 100);
  d.obj.leftTranslate(d.anchor.magneticSuctionPt(QPointF(150, 400)) / 2);  // a limit let only half through
  EXPECT_DOUBLE_EQ(d.to(160), 160);
}

TEST(RadianAnchor, TurnStartingNearAnUprightAngleSnapsAtOnce) {
  Turn t(0.25, 0.1);
  EXPECT_NEAR(t.to(0.25), 0.0, 1e-12);
  EXPECT_TRUE(t.anchor.isSnapped);
}

TEST(RadianAnchor, UprightIsHeldThenFollowsFromZero) {
  Turn t(0.3, 0.0);
  EXPECT_DOUBLE_EQ(t.to(0.45), 0.0);  // fingers turned 0.15: held
  EXPECT_DOUBLE_EQ(t.to(0.5), 0.0);
  EXPECT_DOUBLE_EQ(t.to(0.55), 0.0);  // 0.25 beyond: released, still upright this update
  EXPECT_FALSE(t.anchor.isSnapped);
  EXPECT_NEAR(t.to(0.65), 0.1, 1e-12);  // follows from 0 (counter-clockwise fingers, angle up)
  EXPECT_NEAR(t.to(0.7), 0.15, 1e-12);
}

TEST(RadianAnchor, LeavingAZoneWithoutBeingHeldWaitsOneUpdate) {
  Turn t(0.3, 0.0);
  t.to(0.45);
  t.to(0.55);                           // released at 0.55 with distance 0
  EXPECT_DOUBLE_EQ(t.to(0.9), 0.0);     // free angle 0.35: out of the zone, not held: no turn
  EXPECT_NEAR(t.to(0.95), 0.4, 1e-12);  // catches up with the free angle
}

TEST(RadianAnchor, NearestTargetAndTies) {
  struct Case {
    double angle;
    int index;
    double distance;
  };
  const double pi = M_PI;
  for (const Case& c :
       {Case{-pi / 4, 0, pi / 4}, Case{0.1, 0, 0.1}, Case{-1.5, 1, pi / 2 - 1.5}, Case{3.0, 2, pi - 3.0},
        Case{-3.0, 2, pi - 3.0}, Case{1.7, 3, 1.7 - pi / 2}, Case{pi * 3 / 4, 2, pi / 4}}) {
    RadianAnchor a(0, 0);
    EXPECT_NEAR(a.calcDistance(c.angle), c.distance, 1e-12) << c.angle;
    EXPECT_EQ(a.targetIndex, c.index) << c.angle;
  }
}

TEST(AnchorPoint, TurnThroughTheObjectsTransform) {
  AffineTransform obj;
  obj.rotationNoPerspective(-0.1);  // angle +0.1
  AnchorPoint anchor;
  anchor.initRotateAnchor(0.25, &obj);
  const double a = anchor.magneticSuctionAngle(0.25);
  EXPECT_NEAR(a, 0.1, 1e-12);
  obj.rotationNoPerspective(a);
  EXPECT_NEAR(calcRotationAngle(obj), 0.0, 1e-12);
}

namespace {

QImage paintGuides(const AnchorPoint& anchor, const AffineTransform& board, QSizeF boardSize, QPointF center) {
  QImage img(200, 100, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  anchor.paint(board, boardSize, QSizeF(img.size()), &p, center);
  p.end();
  return img;
}

bool drawnAt(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) > 0; }

}  // namespace

TEST(AnchorPoint, AngleGuideCrossesTheCanvasThroughTheCentre) {
  AffineTransform board;
  AffineTransform obj;
  obj.leftTranslate(QPointF(50, 30));
  struct Case {
    double angle;
    bool horizontal;
  };
  for (const Case& c :
       {Case{0.05, true}, Case{M_PI - 0.05, true}, Case{M_PI / 2, false}, Case{-M_PI / 2 + 0.1, false}}) {
    AnchorPoint anchor;
    anchor.initRotateAnchor(0, &obj);
    anchor.radianAnchor->startAngle = c.angle;
    anchor.magneticSuctionAngle(0);  // enters the zone of the nearest upright angle
    ASSERT_TRUE(anchor.radianAnchor->isSnapped);
    const QImage img = paintGuides(anchor, board, QSizeF(200, 100), QPointF(10, 10));  // centre at view (60, 40)
    EXPECT_EQ(img.pixel(2, 40), c.horizontal ? 0xFFFFFFFFu : 0u) << c.angle;
    EXPECT_EQ(img.pixel(197, 40), c.horizontal ? 0xFFFFFFFFu : 0u) << c.angle;
    EXPECT_EQ(img.pixel(60, 2), c.horizontal ? 0u : 0xFFFFFFFFu) << c.angle;
    EXPECT_EQ(img.pixel(60, 97), c.horizontal ? 0u : 0xFFFFFFFFu) << c.angle;
  }
}

TEST(AnchorPoint, MoveGuidesMarkTheHeldLines) {
  AffineTransform board;  // board 200 x 100 shown at zoom 1
  struct Case {
    bool xSnapped, ySnapped;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    AffineTransform obj;
    AnchorPoint anchor;
    anchor.initMoveAnchor(QPointF(0, 0), QRectF(0, 0, 10, 10), QSizeF(200, 100), board, &obj);
    anchor.xAnchor->isSnapped = c.xSnapped;
    anchor.yAnchor->isSnapped = c.ySnapped;
    const QImage img = paintGuides(anchor, board, QSizeF(200, 100), QPointF(5, 5));
    EXPECT_EQ(drawnAt(img, 100, 5), c.xSnapped);                 // top mark of the vertical line
    EXPECT_EQ(drawnAt(img, 100, 95), c.xSnapped);                // bottom mark
    EXPECT_FALSE(drawnAt(img, 100, 35));                         // the line itself is not drawn through
    EXPECT_EQ(drawnAt(img, 5, 50), c.ySnapped);                  // left mark of the horizontal line
    EXPECT_EQ(drawnAt(img, 195, 50), c.ySnapped);                // right mark
    EXPECT_EQ(drawnAt(img, 100, 50), c.xSnapped && c.ySnapped);  // the centre cross
    if (c.xSnapped) {
      EXPECT_EQ(img.pixel(100, 10), 0xFF946AFFu);  // coloured core inside the white edge
    }
  }
}
