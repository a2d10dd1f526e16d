#pragma once
// One declared parameter of an operation: its key, range, neutral value and step. Each operation keeps its
// parameters in one table; the model clamps with it and spots a change that changes nothing, the panels take
// their slider ranges from it. Plain constant data: any thread.

#include <algorithm>
#include <cmath>
#include <limits>

struct OptParam {
  // Stable English name, for keys and logs.
  const char* key;
  double minimum;
  double maximum;
  double defaultValue;
  // Values are kept on this grid from the minimum (halves away from zero); 0 keeps any value in range.
  double step;

  // The value in range and on the grid; a value that is not a number gives the default.
  double clamp(double v) const {
    if (std::isnan(v)) return defaultValue;
    if (step > 0 && std::isfinite(v)) v = minimum + std::round((v - minimum) / step) * step;
    return std::clamp(v, minimum, maximum);
  }
  // Whether going from a to b changes nothing once both are clamped.
  bool unchanged(double a, double b) const { return clamp(a) == clamp(b); }
  // A slider's position 0..1 for a value, and the clamped value of a position.
  double toUnit(double v) const {
    const double span = maximum - minimum;
    return span > 0 && std::isfinite(span) ? std::clamp((clamp(v) - minimum) / span, 0.0, 1.0) : 0.0;
  }
  double fromUnit(double u) const {
    const double span = maximum - minimum;
    if (!(span > 0) || !std::isfinite(span) || std::isnan(u)) return clamp(minimum);
    return clamp(minimum + std::clamp(u, 0.0, 1.0) * span);
  }
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();
