/*
 * Checks the arithmetic behind the blur handles. A tap is mapped to the part it would resize, the
 * inner radius, the outer radius or both, and a wheel turn becomes a scale factor. scaleFocusRadii
 * and scaleTiltShiftRadii then apply a factor to the chosen radii inside a BlurParams.
 */
#include "draw_engine/layer_opt/blur/blur_gesture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BlurGesture, FocusTapPicksTheRadius) {
  const QPointF c(100, 50);
  struct Case {
    QPointF tap;
    FocusOptTarget want;
  };
  // Inner radius 20, outer 40: strictly inside picks, the circle line itself belongs outside.
  for (const Case& k : {Case{{100, 50}, FocusOptTarget::inCircle}, Case{{119.9, 50}, FocusOptTarget::inCircle},
                        Case{{120, 50}, FocusOptTarget::all}, Case{{100, 89.9}, FocusOptTarget::all},
                        Case{{100, 90}, FocusOptTarget::outCircle}, Case{{300, 300}, FocusOptTarget::outCircle}}) {
    // The distance to the centre decides: 19.9 is inside the inner circle, 20 and 39.9 lie in the
    // ring that moves both radii, and 40 is already outside.
    EXPECT_EQ(focusTargetAt(k.tap, c, 20, 40), k.want) << k.tap.x() << "," << k.tap.y();
  }
}

TEST(BlurGesture, BandTapPicksTheHalfHeight) {
  // A layer 200 wide, the band centred at y 100 with half-heights 10 and 30, 2 units of side slop.
  const QPointF c(100, 100);
  struct Case {
    QPointF tap;
    TiltShiftOptTarget want;
  };
  for (const Case& k : {
           Case{{100, 100}, TiltShiftOptTarget::inArea},
           Case{{100, 90}, TiltShiftOptTarget::inArea},  // top edge inside
           Case{{100, 110}, TiltShiftOptTarget::all},    // bottom edge outside the inner band
           Case{{100, 70}, TiltShiftOptTarget::all},
           Case{{100, 130}, TiltShiftOptTarget::outArea},
           Case{{-2, 100}, TiltShiftOptTarget::inArea},  // just beyond the layer's left side
           Case{{201.9, 100}, TiltShiftOptTarget::inArea},
           Case{{202, 100}, TiltShiftOptTarget::outArea},  // right edge outside
           Case{{-2.1, 100}, TiltShiftOptTarget::outArea},
       }) {
    // Both ranges are half-open. The outer band covers y from 70 up to but not including 130, and
    // the slop widens x to −2 up to but not including 202. Beyond the sides even a tap at the
    // band's own height counts as outArea.
    EXPECT_EQ(tiltShiftTargetAt(k.tap, c, 10, 30, 200, 2), k.want) << k.tap.x() << "," << k.tap.y();
  }
}

TEST(BlurGesture, WheelFactor) {
  // A negative vertical delta enlarges by 1.1, and the opposite turn uses the inverse, so one step
  // each way restores the size.
  EXPECT_DOUBLE_EQ(wheelScaleFactorOf({0, -120}), 1.1);
  EXPECT_DOUBLE_EQ(wheelScaleFactorOf({0, 120}), 1 / 1.1);
  EXPECT_DOUBLE_EQ(wheelScaleFactorOf({40, 0}), 1 / 1.1);  // no vertical turn shrinks
}

TEST(BlurGesture, ResizingTheRadii) {
  struct Case {
    const char* name;
    FocusOptTarget target;
    double f;
    double inR, outR;  // from 30 and 60
  };
  for (const Case& k : {
           Case{"both grow", FocusOptTarget::all, 1.5, 45, 90},
           Case{"both shrink", FocusOptTarget::all, 0.5, 15, 30},
           Case{"inner alone stops at 0.9 of the outer", FocusOptTarget::inCircle, 2, 54, 60},
           Case{"inner stops against the outer before the step", FocusOptTarget::all, 1.9, 54, 114},
           Case{"outer alone may pass below the inner", FocusOptTarget::outCircle, 0.25, 30, 15},
           Case{"a useless factor changes nothing", FocusOptTarget::all, NAN, 30, 60},
           Case{"a negative factor changes nothing", FocusOptTarget::all, -2, 30, 60},
       }) {
    SCOPED_TRACE(k.name);
    BlurParams p = genBlurParams(QSizeF(200, 200));  // focus 30 and 60
    // The inner radius is scaled first and capped at 0.9 of the outer radius as it was before the
    // step. With factor 1.9 the inner would be 57 but stops at 0.9 · 60 = 54, although the outer
    // then grows to 114.
    scaleFocusRadii(p, k.target, k.f);
    EXPECT_NEAR(p.at(ParamsMode::focusInR), k.inR, 1e-9);
    EXPECT_NEAR(p.at(ParamsMode::focusOutR), k.outR, 1e-9);
    // Focus and band keep separate radii, so scaling one must leave the other untouched.
    EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftInR), 30);
    EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftOutR), 70);
  }
  BlurParams p = genBlurParams(QSizeF(200, 200));  // band 30 and 70
  scaleTiltShiftRadii(p, TiltShiftOptTarget::inArea, 3);
  // 30 · 3 = 90 is capped at 0.9 · 70 = 63.
  EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftInR), 63);
  EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftOutR), 70);
  scaleTiltShiftRadii(p, TiltShiftOptTarget::outArea, 0.5);
  // The cap applies only while the inner radius is being scaled. Shrinking the outer to 35 leaves
  // the inner at 63.
  EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftInR), 63);
  EXPECT_DOUBLE_EQ(p.at(ParamsMode::tiltShiftOutR), 35);
  EXPECT_DOUBLE_EQ(p.at(ParamsMode::focusInR), 30);
}

}  // namespace
