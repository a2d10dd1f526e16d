/*
 * Draws a textured triangle strip into an image on the CPU with bilinear sampling. rasterMeshStrip
 * maps the vertices once, turns each usable triangle into a Tri with texture gradients and a row
 * range, and sorts these into bands of rows that run in parallel. A band writes only its own rows,
 * so no locking is needed, and it draws in strip order, so the later triangle wins an overlap.
 * Pixels are overwritten, not blended, even by transparent texels.
 */
#include "draw_engine/layer_opt/reshape/mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

#include "threads/parallel_for.h"

namespace {

constexpr int kBandRows = 32;

// Vertices are in target pixels. rowFirst and rowLast are both inclusive and already cut to the
// drawn area.
struct Tri {
  float x[3], y[3];
  // texel coordinates at the target pixel (x0, y0) and their steps per target pixel
  double u0, v0, dudx, dudy, dvdx, dvdy;
  float x0, y0;
  int rowFirst, rowLast;
};

// f runs from 0 (all a) towards 256 (all b). A lane's sum is at most 255 * 256 = 65280, which fits
// its 16 bits and can't spill into its neighbour. For 100 and 200 at f = 64: (100 * 192 + 200 *
// 64) / 256 = 125.
inline uint32_t lerp8(uint32_t a, uint32_t b, uint32_t f) {
  // four premultiplied channels at once: two lanes of two channels
  const uint32_t ag = (a >> 8) & 0x00FF00FF, rb = a & 0x00FF00FF;
  const uint32_t bg = (b >> 8) & 0x00FF00FF, bb = b & 0x00FF00FF;
  const uint32_t g = ((ag * (256 - f) + bg * f) >> 8) & 0x00FF00FF;
  const uint32_t r = ((rb * (256 - f) + bb * f) >> 8) & 0x00FF00FF;
  return (g << 8) | r;
}

// Bilinear sample at texel-centre coordinates (u, v), clamped at the edges.
inline uint32_t sample(const uchar* bits, qsizetype stride, int w, int h, double u, double v) {
  // Texel centres lie at halves, so u = 2.5 is texel 2 alone. At the left edge u = 0.2 gives -0.3,
  // whose floor is -1; both columns then clamp to 0 and the edge texel repeats.
  double fu = u - 0.5, fv = v - 0.5;
  // a sample that lands on a texel centre takes that texel unblended
  const double ru = std::round(fu), rv = std::round(fv);
  if (std::abs(fu - ru) < 1e-3) fu = ru;
  if (std::abs(fv - rv) < 1e-3) fv = rv;
  const double flu = std::floor(fu), flv = std::floor(fv);
  const auto fx = static_cast<uint32_t>((fu - flu) * 256.0);
  const auto fy = static_cast<uint32_t>((fv - flv) * 256.0);
  const int x0 = std::clamp(int(flu), 0, w - 1), x1 = std::clamp(int(flu) + 1, 0, w - 1);
  const int y0 = std::clamp(int(flv), 0, h - 1), y1 = std::clamp(int(flv) + 1, 0, h - 1);
  const auto* r0 = reinterpret_cast<const uint32_t*>(bits + y0 * stride);
  const auto* r1 = reinterpret_cast<const uint32_t*>(bits + y1 * stride);
  if (fx == 0 && fy == 0) return r0[x0];
  const uint32_t top = lerp8(r0[x0], r0[x1], fx);
  const uint32_t bottom = lerp8(r1[x0], r1[x1], fx);
  return lerp8(top, bottom, fy);
}

void drawRows(const Tri& t, int rowStart, int rowEnd, int colStart, int colEnd, uchar* dst, qsizetype dstStride,
              const uchar* tex, qsizetype texStride, int tw, int th) {
  const int first = std::max(rowStart, t.rowFirst), last = std::min(rowEnd - 1, t.rowLast);
  for (int row = first; row <= last; ++row) {
    const float py = float(row) + 0.5f;
    float lo = INFINITY, hi = -INFINITY;
    for (int e = 0; e < 3; ++e) {
      // each edge is walked from its upper end, so two triangles sharing it find the same x
      int a = e, b = (e + 1) % 3;
      if (t.y[a] > t.y[b] || (t.y[a] == t.y[b] && t.x[a] > t.x[b])) std::swap(a, b);
      // The upper end counts and the lower doesn't, so a vertex shared by two edges isn't missed
      // or doubled. Horizontal edges never pass, which keeps the division below from dividing by
      // zero.
      if (!(py >= t.y[a] && py < t.y[b])) continue;
      const float x = t.x[a] + (py - t.y[a]) * (t.x[b] - t.x[a]) / (t.y[b] - t.y[a]);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (!(lo < hi)) continue;
    // Takes the pixels whose centres lie in [lo, hi). From 2.5 to 5.5 that is 2, 3 and 4, and a
    // neighbour starting at 5.5 begins at pixel 5, leaving no gap and no overlap.
    const int xFirst = std::max(colStart, int(std::ceil(lo - 0.5f)));
    const int xEnd = std::min(colEnd, int(std::ceil(hi - 0.5f)));
    if (xFirst >= xEnd) continue;
    auto* out = reinterpret_cast<uint32_t*>(dst + row * dstStride);
    const double dy = py - t.y0;
    for (int x = xFirst; x < xEnd; ++x) {
      const double dx = x + 0.5 - t.x0;
      out[x] = sample(tex, texStride, tw, th, t.u0 + t.dudx * dx + t.dudy * dy, t.v0 + t.dvdx * dx + t.dvdy * dy);
    }
  }
}

}  // namespace

void rasterMeshStrip(QImage& target, const QTransform& toTarget, const MeshStrip& mesh, const QImage& texture,
                     QSizeF sourceSize, const QRect& clip) {
  if (target.isNull() || texture.isNull() || mesh.indexCount < 3 || !mesh.positions || !mesh.textureCoordinates ||
      !mesh.indices || !(sourceSize.width() > 0) || !(sourceSize.height() > 0))
    return;
  // This replaces the caller's image, so its format may differ after the call.
  if (target.format() != QImage::Format_RGBA8888_Premultiplied)
    target = target.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QImage tex = texture.format() == QImage::Format_RGBA8888_Premultiplied
                         ? texture
                         : texture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // Texture coordinates are in source units: with a source 1000 wide and a texture 500 wide, 300
  // becomes texel position 150.
  const double su = tex.width() / sourceSize.width(), sv = tex.height() / sourceSize.height();
  const QRect area = clip.isNull() ? target.rect() : clip & target.rect();
  if (area.isEmpty()) return;
  const int height = target.height();

  // every vertex mapped once
  int vertexCount = 0;
  // The highest index sets how many vertices are read, so both coordinate arrays must hold at
  // least that many pairs.
  for (int i = 0; i < mesh.indexCount; ++i) vertexCount = std::max(vertexCount, int(mesh.indices[i]) + 1);
  std::vector<float> mapped(2 * size_t(vertexCount));
  for (int i = 0; i < vertexCount; ++i) {
    const QPointF p = toTarget.map(QPointF(mesh.positions[2 * i], mesh.positions[2 * i + 1]));
    mapped[2 * size_t(i)] = float(p.x());
    mapped[2 * size_t(i) + 1] = float(p.y());
  }
  const float clipLeft = float(area.left()) - 1, clipRight = float(area.right()) + 2;
  const float clipTop = float(area.top()) - 1, clipBottom = float(area.bottom()) + 2;

  std::vector<Tri> tris;
  tris.reserve(clip.isNull() ? size_t(mesh.indexCount) : 0);
  for (int i = 0; i + 2 < mesh.indexCount; ++i) {
    const uint16_t id[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
    // A repeated index makes a triangle without area.
    if (id[0] == id[1] || id[1] == id[2] || id[0] == id[2]) continue;
    Tri t{};
    for (int k = 0; k < 3; ++k) {
      t.x[k] = mapped[2 * size_t(id[k])];
      t.y[k] = mapped[2 * size_t(id[k]) + 1];
    }
    if (std::max({t.x[0], t.x[1], t.x[2]}) < clipLeft || std::min({t.x[0], t.x[1], t.x[2]}) > clipRight ||
        std::max({t.y[0], t.y[1], t.y[2]}) < clipTop || std::min({t.y[0], t.y[1], t.y[2]}) > clipBottom)
      continue;
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = mesh.textureCoordinates[2 * id[k]] * su;
      v[k] = mesh.textureCoordinates[2 * id[k] + 1] * sv;
    }
    // no area in the texture: a turn of the strip
    if (std::abs((u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0])) < 1e-9) continue;
    const double x10 = t.x[1] - t.x[0], y10 = t.y[1] - t.y[0], x20 = t.x[2] - t.x[0], y20 = t.y[2] - t.y[0];
    // Twice the signed area in the target. Either sign is accepted, since winding alternates along
    // a strip, and the negated comparison also drops NaN.
    const double denom = x10 * y20 - x20 * y10;
    if (!(std::abs(denom) > 1e-12) || !std::isfinite(denom)) continue;
    // Solves for the change of u per target pixel. With corners (0, 0), (10, 0), (0, 10) and u of
    // 0, 20, 0 this gives (20 * 10 - 0) / 100 = 2 across and 0 down.
    t.dudx = ((u[1] - u[0]) * y20 - (u[2] - u[0]) * y10) / denom;
    t.dudy = ((u[2] - u[0]) * x10 - (u[1] - u[0]) * x20) / denom;
    t.dvdx = ((v[1] - v[0]) * y20 - (v[2] - v[0]) * y10) / denom;
    t.dvdy = ((v[2] - v[0]) * x10 - (v[1] - v[0]) * x20) / denom;
    t.u0 = u[0];
    t.v0 = v[0];
    t.x0 = t.x[0];
    t.y0 = t.y[0];
    const float ymin = std::min({t.y[0], t.y[1], t.y[2]}), ymax = std::max({t.y[0], t.y[1], t.y[2]});
    // The same centre rule as for columns: from 3.2 to 6.5 the rows are 3 to 5, as the centre of
    // row 6 lies exactly on the excluded end.
    t.rowFirst = std::max(0, int(std::ceil(ymin - 0.5f)));
    t.rowLast = std::min(height - 1, int(std::ceil(ymax - 0.5f)) - 1);
    const float xmin = std::min({t.x[0], t.x[1], t.x[2]}), xmax = std::max({t.x[0], t.x[1], t.x[2]});
    t.rowFirst = std::max(t.rowFirst, area.top());
    t.rowLast = std::min(t.rowLast, area.bottom());
    if (t.rowFirst > t.rowLast || xmax < area.left() || xmin > area.right() + 1) continue;
    tris.push_back(t);
  }

  // Rounded up so a partial band is kept: 100 rows make 4 bands, the last with 4 rows.
  const int bands = (height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<int>> bins(static_cast<size_t>(bands));
  // A triangle is listed in each band it touches, so rows 30 to 70 put it in bands 0, 1 and 2;
  // drawRows cuts it to the band.
  for (int i = 0; i < int(tris.size()); ++i)
    for (int b = tris[i].rowFirst / kBandRows; b <= tris[i].rowLast / kBandRows; ++b) bins[size_t(b)].push_back(i);

  // bits() detaches a shared image, so it is called once here, before the parallel part, and the
  // workers get the plain pointer.
  uchar* dst = target.bits();
  const qsizetype dstStride = target.bytesPerLine();
  const uchar* texBits = tex.constBits();
  const qsizetype texStride = tex.bytesPerLine();
  tenvo::parallelFor(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int b = range.start; b < range.end; ++b) {
      const int rowStart = b * kBandRows, rowEnd = std::min(height, rowStart + kBandRows);
      for (int i : bins[size_t(b)])
        drawRows(tris[size_t(i)], rowStart, rowEnd, area.left(), area.right() + 1, dst, dstStride, texBits, texStride,
                 tex.width(), tex.height());
    }
  });
}
