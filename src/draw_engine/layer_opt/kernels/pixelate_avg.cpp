/*
 * Averages an image over a grid of cells and paints each cell with its mean. pixelateCellEdges
 * rounds the fractional cell side to whole-pixel boundaries for each axis, and pixelateAvg works
 * through the bands between row boundaries in parallel, summing, dividing and filling. A band
 * writes only its own rows, so workers need no locking.
 */
#include "draw_engine/layer_opt/kernels/pixelate_avg.h"

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "threads/parallel_for.h"

std::vector<int> pixelateCellEdges(int length, double cellSide) {
  std::vector<int> edges;
  // The side must be above 0 or the loop would not end. Multiplying by i avoids accumulated error:
  // length 10 with side 2.5 gives 0, 2, 5, 7, 10.
  for (int i = 0;; ++i) {
    const int e = static_cast<int>(std::floor(i * cellSide));
    if (e >= length) break;
    // A side under 1 repeats boundaries; dropping repeats keeps every cell at least one pixel
    // wide, so no area is 0.
    if (edges.empty() || e > edges.back()) edges.push_back(e);
  }
  edges.push_back(length);
  return edges;
}

QImage pixelateAvg(const QImage& image, double cellCount) {
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return {};
  const int w = src.width(), h = src.height();
  // A zero, negative or NaN count gives 0 and so returns the converted image.
  const double cell = cellCount > 0 ? std::max(w, h) / cellCount : 0;
  if (!(cell > 1)) return src;

  const std::vector<int> xs = pixelateCellEdges(w, cell);
  const std::vector<int> ys = pixelateCellEdges(h, cell);
  const int columns = static_cast<int>(xs.size()) - 1;
  QImage dst = newPremultipliedRgba(w, h);
  const uchar* srcBits = src.constBits();
  uchar* dstBits = dst.bits();
  const qsizetype srcStride = src.bytesPerLine(), dstStride = dst.bytesPerLine();

  tenvo::parallelFor(cv::Range(0, static_cast<int>(ys.size()) - 1), [&](const cv::Range& bands) {
    std::vector<uint64_t> sums(static_cast<size_t>(columns) * 4);
    std::vector<uint32_t> means(static_cast<size_t>(columns));
    for (int band = bands.start; band < bands.end; ++band) {
      const int y0 = ys[static_cast<size_t>(band)], y1 = ys[static_cast<size_t>(band) + 1];
      std::fill(sums.begin(), sums.end(), 0);
      for (int y = y0; y < y1; ++y) {
        const uchar* s = srcBits + y * srcStride;
        for (int c = 0; c < columns; ++c) {
          uint64_t* sum = &sums[static_cast<size_t>(c) * 4];
          // One row's sums fit in 32 bits up to about 16 million pixels; the band totals need 64.
          uint32_t r = 0, g = 0, b = 0, a = 0;
          for (int x = xs[static_cast<size_t>(c)], x1 = xs[static_cast<size_t>(c) + 1]; x < x1; ++x) {
            const uchar* p = s + x * 4;
            r += p[0];
            g += p[1];
            b += p[2];
            a += p[3];
          }
          sum[0] += r;
          sum[1] += g;
          sum[2] += b;
          sum[3] += a;
        }
      }
      for (int c = 0; c < columns; ++c) {
        const uint64_t area = static_cast<uint64_t>(xs[static_cast<size_t>(c) + 1] - xs[static_cast<size_t>(c)]) *
                              static_cast<uint64_t>(y1 - y0);
        uchar px[4];
        for (int k = 0; k < 4; ++k)
          px[k] = static_cast<uchar>((sums[static_cast<size_t>(c) * 4 + k] + area / 2) / area);
        // Copying bytes keeps the channel order on any endianness.
        std::memcpy(&means[static_cast<size_t>(c)], px, 4);
      }
      for (int y = y0; y < y1; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(dstBits + y * dstStride);
        for (int c = 0; c < columns; ++c) {
          std::fill(d + xs[static_cast<size_t>(c)], d + xs[static_cast<size_t>(c) + 1], means[static_cast<size_t>(c)]);
        }
      }
    }
  });
  return dst;
}
