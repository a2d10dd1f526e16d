/*
 * Composes colour matrices and builds those for single effects. The builders return plain 20-value
 * lists; Matrix5 extends such a list to 5×5 so that several can be multiplied into one, and
 * ColorFilter narrows the result to 20 floats to run over an image. Offsets sit in the fifth
 * column on the 0..255 scale.
 */
#include "draw_engine/layer_opt/adjust/color_filter_matrix.h"

#include <QImage>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "draw_engine/layer_opt/kernels/adjust_shader.h"

ColorFilter::ColorFilter(const std::vector<double>& matrix4x5) {
  if (matrix4x5.size() < 20) throw std::logic_error("a colour matrix needs 20 values");
  for (size_t i = 0; i < 20; ++i) m_[i] = static_cast<float>(matrix4x5[i]);
}

QImage ColorFilter::apply(const QImage& image) const { return applyColorMatrix(image, m_); }

Matrix5::Matrix5(std::vector<double> values) : values_(std::move(values)) {
  if (values_.size() == 20) {
    values_.insert(values_.end(), {0, 0, 0, 0, 1});
  } else if (values_.size() != 25) {
    throw std::logic_error("a Matrix5 needs 20 or 25 values");
  }
}

Matrix5 Matrix5::identity() {
  std::vector<double> v(25, 0.0);
  // Steps of 6 walk the diagonal: 0, 6, 12, 18, 24.
  for (int i = 0; i < 5; ++i) v[static_cast<size_t>(i * 6)] = 1.0;
  return Matrix5(std::move(v));
}

void Matrix5::multiplyMatrix(const Matrix5& other) {
  const std::vector<double>& o = other.values_;
  for (int i = 0; i < 5; ++i) {
    double row[5];
    // The old row is copied first because the sums overwrite it while later columns still need it.
    for (int k = 0; k < 5; ++k) row[k] = values_[static_cast<size_t>(i * 5 + k)];
    for (int j = 0; j < 5; ++j) {
      double sum = 0;
      for (int k = 0; k < 5; ++k) sum += row[k] * o[static_cast<size_t>(k * 5 + j)];
      values_[static_cast<size_t>(i * 5 + j)] = sum;
    }
  }
}

std::vector<double> Matrix5::matrix4List() const { return {values_.begin(), values_.begin() + 20}; }

// All 25 values go in; ColorFilter keeps the first 20, which drops the fifth row.
ColorFilter Matrix5::colorFilter() const { return ColorFilter(values_); }

namespace {

// Rows R, G, B of a matrix whose alpha row is 0, 0, 0, 1, 0.
std::vector<double> rgbRows(std::initializer_list<double> r, std::initializer_list<double> g,
                            std::initializer_list<double> b) {
  std::vector<double> m;
  m.reserve(20);
  for (auto row : {r, g, b}) m.insert(m.end(), row);
  m.insert(m.end(), {0, 0, 0, 1, 0});
  return m;
}

std::vector<double> identity4x5() { return rgbRows({1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}); }

}  // namespace

std::vector<double> ColorFilterAddons::brightness(double x) {
  // An x of 0.5 adds 50, while -0.5 takes away 127.5.
  const double d = x > 0 ? 100 * x : 255 * x;
  if (d == 0) return identity4x5();
  return rgbRows({1, 0, 0, 0, d}, {0, 1, 0, 0, d}, {0, 0, 1, 0, d});
}

std::vector<double> ColorFilterAddons::contrast(double x) {
  // x = 0 gives f = 1 and no offset; x = -1 gives f = 0 and a flat 128. The offset keeps 128 fixed
  // whatever f is. x must stay below 259/255, where the divisor reaches zero.
  const double f = 259 * (255 * x + 255) / (255 * (259 - 255 * x));
  const double o = 128 * (1 - f);
  return rgbRows({f, 0, 0, 0, o}, {0, f, 0, 0, o}, {0, 0, f, 0, o});
}

std::vector<double> ColorFilterAddons::saturation(double x) {
  if (x == 0) return identity4x5();
  const double s = x > 0 ? 3 * x : x;
  const double a = 1 + s;
  // The weights before scaling sum to 1, so each finished row does too and greys keep their value.
  // At x = -1, a is 0 and the three rows are equal, which leaves only grey.
  const double wr = 0.3086 * (1 - a), wg = 0.6094 * (1 - a), wb = 0.082 * (1 - a);
  return rgbRows({wr + a, wg, wb, 0, 0}, {wr, wg + a, wb, 0, 0}, {wr, wg, wb + a, 0, 0});
}

std::vector<double> ColorFilterAddons::hue(double x) {
  const double theta = x * std::numbers::pi;
  if (theta == 0) return identity4x5();
  const double c = std::cos(theta), s = std::sin(theta);
  // In each row the constants sum to 1 and the cosine and sine factors to 0, so greys are
  // unchanged at any angle.
  return rgbRows({0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s, 0, 0},
                 {0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s, 0, 0},
                 {0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s, 0, 0});
}

std::vector<double> ColorFilterAddons::sepia(double x) {
  // x = 0 gives the identity. At x = 1 the red row is 0.393, 0.769, 0.189, a sum of 1.351, so
  // white goes above 255 in red.
  return rgbRows({1 - 0.607 * x, 0.769 * x, 0.189 * x, 0, 0}, {0.349 * x, 1 - 0.314 * x, 0.168 * x, 0, 0},
                 {0.272 * x, 0.534 * x, 1 - 0.869 * x, 0, 0});
}

std::vector<double> ColorFilterAddons::grayscale() {
  return rgbRows({0.2126, 0.7152, 0.0722, 0, 0}, {0.2126, 0.7152, 0.0722, 0, 0}, {0.2126, 0.7152, 0.0722, 0, 0});
}

std::vector<double> ColorFilterAddons::colorOverlay(double r, double g, double b, double x) {
  // Red 200 with r = 100 and x = 0.25 gives 150 - 25 = 125.
  return rgbRows({1 - x, 0, 0, 0, -r * x}, {0, 1 - x, 0, 0, -g * x}, {0, 0, 1 - x, 0, -b * x});
}

std::vector<double> ColorFilterAddons::rgbScale(double r, double g, double b) {
  return rgbRows({r, 0, 0, 0, 0}, {0, g, 0, 0, 0}, {0, 0, b, 0, 0});
}

std::vector<double> ColorFilterAddons::addictiveColor(double r, double b) {
  return rgbRows({1, 0, 0, 0, r}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, b});
}
