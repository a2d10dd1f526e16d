/*
 * Checks the smallest rectangle around a list of points, including a single point, which gives a
 * rectangle of zero size.
 */
#include "utils/rect_ext.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

TEST(RectExt, MinRectHoldsEveryPoint) {
  EXPECT_EQ(MinRect::fromOffsetList({{3, 4}}), QRectF(3, 4, 0, 0));
  EXPECT_EQ(MinRect::fromOffsetList({{10, -2}, {-5, 7}, {4, 30}, {0, 0}}), QRectF(QPointF(-5, -2), QPointF(10, 30)));
}

TEST(RectExt, MinRectIgnoresNaNAfterTheFirstPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each coordinate counts by itself: {nan, 9} still moves the bottom to 9, and {4, nan} the right
  // edge to 4.
  EXPECT_EQ(MinRect::fromOffsetList({{1, 1}, {nan, 9}, {4, nan}}), QRectF(QPointF(1, 1), QPointF(4, 9)));
}

TEST(RectExt, MinRectOfNoPointsIsARangeError) { EXPECT_THROW(MinRect::fromOffsetList({}), std::out_of_range); }
