#pragma once
// Points, moves and a not-a-number for the geometry tests.

#include <gtest/gtest.h>

#include <QPointF>
#include <limits>

#include "utils/gesture_events.h"

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline void expectNear(QPointF actual, QPointF expected, double tol = 1e-9) {
  EXPECT_NEAR(actual.x(), expected.x(), tol) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), tol) << "y";
}

// A pointer move to `pos` by `delta`, of the first pointer.
inline MoveEvent moveAt(QPointF pos, QPointF delta = {}) { return MoveEvent{{0, pos}, delta, delta}; }
