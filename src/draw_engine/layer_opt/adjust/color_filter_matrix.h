#pragma once
// Colour matrices. A colour matrix is 4×5, row by row (R, G, B, A), applied to un-premultiplied colour with
// channels in 0..255: out[i] = m[i][0]·R + m[i][1]·G + m[i][2]·B + m[i][3]·A + m[i][4].
// Value types and pure functions: any thread.

#include <array>
#include <vector>

class QImage;

// A 4×5 colour matrix ready to run over pixels.
class ColorFilter {
 public:
  // The first 20 entries of the list; throws std::logic_error when there are fewer.
  explicit ColorFilter(const std::vector<double>& matrix4x5);

  const std::array<float, 20>& matrix() const { return m_; }
  // The image through the matrix; premultiplied RGBA in and out, transparent pixels stay transparent.
  QImage apply(const QImage& image) const;

 private:
  std::array<float, 20> m_{};
};

// The colour matrix with the row 0, 0, 0, 0, 1 added, so matrices compose by plain products.
class Matrix5 {
 public:
  // A 20-entry list gets the fifth row appended; a 25-entry list is kept as it is; any other length throws
  // std::logic_error.
  explicit Matrix5(std::vector<double> values);

  static Matrix5 identity();

  // this = this × other: on a pixel, other acts first.
  void multiplyMatrix(const Matrix5& other);

  const std::vector<double>& values() const { return values_; }
  double at(int row, int column) const { return values_[static_cast<size_t>(row * 5 + column)]; }
  // The first 20 entries: the 4×5 colour matrix.
  std::vector<double> matrix4List() const;
  ColorFilter colorFilter() const;

  bool operator==(const Matrix5& other) const = default;

 private:
  std::vector<double> values_;
};

// Builders of 4×5 colour matrices (20 entries, row order); the alpha row is always 0, 0, 0, 1, 0.
struct ColorFilterAddons {
  // Adds 100·x to R, G and B for x > 0, 255·x for x < 0.
  static std::vector<double> brightness(double x);
  static std::vector<double> contrast(double x);
  // Scales saturation by 1 + 3x for x > 0, 1 + x for x < 0.
  static std::vector<double> saturation(double x);
  // Turns the hue by x·π radians.
  static std::vector<double> hue(double x);
  static std::vector<double> sepia(double x);
  static std::vector<double> grayscale();
  // Dims by 1 − x and subtracts the colour scaled by x.
  static std::vector<double> colorOverlay(double r, double g, double b, double x);
  static std::vector<double> rgbScale(double r, double g, double b);
  // Adds r to red and b to blue.
  static std::vector<double> addictiveColor(double r, double b);
};
