#include <array>
#include <cmath>

#include "kesta_internal.h"

namespace {
using Quad = std::array<cv::Point2d, 4>;

Quad toQuad(const Point4& p) {
  return {cv::Point2d(p.x1, p.y1), cv::Point2d(p.x2, p.y2), cv::Point2d(p.x3, p.y3), cv::Point2d(p.x4, p.y4)};
}

// A homography between two quadrilaterals exists and is invertible only when no three corners of
// either lie on one line.
void checkGeneralPosition(const Quad& q, const char* what) {
  double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
  for (const auto& p : q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw kesta::Error(std::string(what) + " points are not finite");
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const double extent = std::max(maxX - minX, maxY - minY);
  if (extent <= 0) throw kesta::Error(std::string(what) + " points all coincide");
  // Float inputs: a triangle thinner than this relative to the point spread counts as flat.
  const double tolerance = 1e-6 * extent * extent;
  static constexpr int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (const auto& t : triples) {
    const cv::Point2d u = q[t[1]] - q[t[0]], v = q[t[2]] - q[t[0]];
    if (std::abs(u.cross(v)) <= tolerance)
      throw kesta::Error(std::string(what) + " points are degenerate: points " + std::to_string(t[0] + 1) + ", " +
                         std::to_string(t[1] + 1) + " and " + std::to_string(t[2] + 1) + " lie on one line");
  }
}
}  // namespace

extern "C" Matrix3x3 getPerspectiveTransformBy4Point(Point4 src, Point4 dst) {
  return kesta::guarded("getPerspectiveTransformBy4Point", [&] {
    const Quad s = toQuad(src), d = toQuad(dst);
    checkGeneralPosition(s, "source");
    checkGeneralPosition(d, "destination");
    // Eight equations in h00..h21 with h22 = 1: x' (h20 x + h21 y + 1) = h00 x + h01 y + h02, same for y'.
    cv::Matx<double, 8, 8> a = cv::Matx<double, 8, 8>::zeros();
    cv::Vec<double, 8> b;
    for (int i = 0; i < 4; ++i) {
      const double x = s[i].x, y = s[i].y, u = d[i].x, v = d[i].y;
      const double rowU[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
      const double rowV[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
      for (int k = 0; k < 8; ++k) a(i, k) = rowU[k], a(i + 4, k) = rowV[k];
      b[i] = u;
      b[i + 4] = v;
    }
    cv::Vec<double, 8> h;
    // Fails when the source origin would map to infinity: then h22 cannot be 1.
    if (!cv::solve(a, b, h, cv::DECOMP_LU))
      throw kesta::Error("no perspective transform with a finite image of the origin maps these points");
    Matrix3x3 m{};
    for (int k = 0; k < 8; ++k) {
      if (!std::isfinite(h[k])) throw kesta::Error("the perspective transform of these points is not finite");
      m.m[k] = h[k];
    }
    m.m[8] = 1.0;
    return m;
  });
}
