/*
 * Checks how an OptParam row turns raw numbers into values the parameter can hold: limiting to the
 * range, rounding onto the step grid, telling whether an edit changes anything, and mapping to and
 * from a slider position between 0 and 1. Four small rows cover a unit step, a grid that starts
 * off zero, a row without steps and one without an upper end. The later tests put the real tables
 * through the same rules and check that BlurParams keys, fields and table rows line up by index.
 */
#include "draw_engine/layer_opt/utils/opt_param.h"

#include <gtest/gtest.h>

#include <cmath>

#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "draw_engine/layer_opt/corp/corp.h"

namespace {

// The initialisers are key, minimum, maximum, default and step.
constexpr OptParam kPercent{"Percent", 0, 100, 50, 1};
constexpr OptParam kShifted{"Shifted", 3, 13, 3, 2.5};
constexpr OptParam kFree{"Free", -1, 1, 0.3, 0};
constexpr OptParam kSide{"Side", 16, kUnbounded, kUnbounded, 1};

TEST(OptParam, ClampKeepsRangeAndSteps) {
  struct Case {
    const OptParam* param;
    double in;
    double out;
  };
  for (const Case& c : {
           Case{&kPercent, 62.4, 62},
           Case{&kPercent, 62.5, 63},  // halves away from zero
           Case{&kPercent, -3, 0},
           Case{&kPercent, 250, 100},
           Case{&kPercent, NAN, 50},  // not a number: the default
           Case{&kPercent, -INFINITY, 0},
           Case{&kShifted, 4.2, 3},  // the grid starts at the minimum: 3, 5.5, 8, 10.5, 13
           Case{&kShifted, 4.3, 5.5},
           Case{&kShifted, 12.9, 13},
           Case{&kFree, 0.123456, 0.123456},  // no step: any value in range
           Case{&kFree, 7, 1},
           Case{&kSide, 15.4, 16},
           Case{&kSide, 5000.6, 5001},
           Case{&kSide, INFINITY, INFINITY},
       }) {
    SCOPED_TRACE(std::string(c.param->key) + " " + std::to_string(c.in));
    // Steps are counted from the minimum: for kShifted, (4.3 - 3) / 2.5 = 0.52 rounds to one step
    // and gives 5.5, while 4.2 gives 0.48 and stays at 3.
    EXPECT_EQ(c.param->clamp(c.in), c.out);
  }
}

TEST(OptParam, ChangesThatLandOnTheSameValueChangeNothing) {
  EXPECT_TRUE(kPercent.unchanged(50, 50.4));
  EXPECT_FALSE(kPercent.unchanged(50, 50.5));
  // Both sides are clamped before the comparison, so 120 and 100 both end at 100.
  EXPECT_TRUE(kPercent.unchanged(120, 100));
  EXPECT_FALSE(kFree.unchanged(0.3, 0.3000001));
  EXPECT_TRUE(kFree.unchanged(-5, -1));
}

TEST(OptParam, SliderPositionsMapOntoTheRange) {
  EXPECT_DOUBLE_EQ(kPercent.toUnit(50), 0.5);
  EXPECT_DOUBLE_EQ(kPercent.toUnit(500), 1);
  // The position is snapped as well: 0.624 of the span is 62.4, which lands on 62.
  EXPECT_DOUBLE_EQ(kPercent.fromUnit(0.624), 62);
  EXPECT_DOUBLE_EQ(kPercent.fromUnit(-1), 0);
  EXPECT_DOUBLE_EQ(kShifted.toUnit(8), 0.5);
  EXPECT_DOUBLE_EQ(kShifted.fromUnit(1), 13);
  EXPECT_DOUBLE_EQ(kFree.fromUnit(0.75), 0.5);
  // A range without a finite span has no slider: every position is the minimum.
  EXPECT_DOUBLE_EQ(kSide.toUnit(100), 0);
  EXPECT_DOUBLE_EQ(kSide.fromUnit(0.5), 16);
  // A NaN position gives the minimum, whereas clamp turns NaN into the default, 50.
  EXPECT_DOUBLE_EQ(kPercent.fromUnit(NAN), 0);
}

TEST(OptParam, TablesHoldSaneRows) {
  // A default that lies off the step grid or below the minimum fails here because clamp moves it;
  // one above the maximum is compared as the maximum.
  auto check = [](const OptParam& p) {
    SCOPED_TRACE(p.key);
    EXPECT_LE(p.minimum, p.maximum);
    EXPECT_GE(p.step, 0);
    // The default is a value the parameter can hold.
    EXPECT_EQ(p.clamp(p.defaultValue), std::min(p.defaultValue, p.maximum));
  };
  for (const OptParam& p : kAdjustParams) check(p);
  for (const OptParam& p : kBlurParams) check(p);
  check(LayerOptCorp::kSideParam);
  check(LayerOptBoardResize::kSideParam);
}

TEST(BlurParamsTable, EveryKeyHasItsRowAndField) {
  const BlurParams fresh;
  BlurParams p;
  for (size_t i = 0; i < BlurParams::keys.size(); ++i) {
    const ParamsMode key = BlurParams::keys[i];
    // Comparing addresses proves that the lookup returns the table row itself and that keys and
    // rows share one order.
    EXPECT_EQ(&blurParamOf(key), &kBlurParams[i]);
    EXPECT_EQ(fresh.at(key), kBlurParams[i].defaultValue) << kBlurParams[i].key;
    // Each key reaches its own field and no other.
    p[key] = 1000 + double(i);
  }
  // Reading back needs its own loop: if two keys shared a field, the later write would have
  // replaced the earlier number.
  for (size_t i = 0; i < BlurParams::keys.size(); ++i) EXPECT_EQ(p.at(BlurParams::keys[i]), 1000 + double(i));
  EXPECT_THROW(blurParamOf(ParamsMode::none), std::out_of_range);
  EXPECT_THROW(p.at(ParamsMode::none), std::out_of_range);
}

TEST(BlurParamsTable, SetClampsAndSameAsComparesThroughTheTable) {
  BlurParams p = genBlurParams(QSizeF(200, 100));
  const BlurParams before = p;
  p.set(ParamsMode::classicPower, 1.7);
  EXPECT_EQ(p.classicPower, 1);
  p.set(ParamsMode::motionAngle, -0.2);
  EXPECT_EQ(p.motionAngle, 0);
  p.set(ParamsMode::focusX, -40);  // positions are not limited
  EXPECT_EQ(p.focusX, -40);
  p.set(ParamsMode::focusInR, -3);  // radii are
  EXPECT_EQ(p.focusInR, 0);
  EXPECT_FALSE(p.sameAs(before));

  BlurParams q = before;
  EXPECT_TRUE(q.sameAs(before));
  // Assigning the field directly skips the clamping in set, so 5 really is stored and sameAs has
  // to clamp it.
  q.mosaicPower = 5;  // beyond the range, it still ends at the same value as 1
  BlurParams r = before;
  r.mosaicPower = 1;
  EXPECT_TRUE(q.sameAs(r));
  r.tiltShiftY += 0.5;
  EXPECT_FALSE(q.sameAs(r));
}

}  // namespace
