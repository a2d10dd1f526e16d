// Inpainting by frequency-selective reconstruction: each block around the hole is modelled as a sparse
// sum of Fourier basis functions fitted to its known pixels, which continues edges and texture into the
// hole. The marked pixels are grouped into areas; each area is filled on a crop around it (on a reduced
// copy when it is large), in tiles that run in parallel.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>
#include <vector>

#include "kesta_internal.h"
#include "parallel_for.h"

namespace {
constexpr int kTileCore = 128;    // pixels of a tile that its fill is taken from
constexpr int kTileContext = 64;  // pixels read around a tile's core
constexpr int kCell = 4;          // side of the cells that marked pixels are grouped on

// One marked area and the crop of the image around it, at working scale.
struct Area {
  cv::Rect crop;       // in the image
  cv::Mat marked;      // CV_8U at crop size: this area's marked pixels, the ones it writes
  int factor = 1;      // the crop is worked on reduced by this factor
  cv::Mat colour;      // CV_8UC3 (BGR) at working scale
  cv::Mat alpha;       // CV_8U at working scale, empty when the known surroundings are opaque
  cv::Mat hole;        // CV_8U at working scale, 255 = unknown
  cv::Mat colourFill;  // results at working scale
  cv::Mat alphaFill;
};

struct Tile {
  Area* area;
  cv::Rect core;    // in the area's working images
  cv::Rect window;  // the core with its context, clipped
};

void fillChannels(const cv::Mat& src, const cv::Mat& hole, const cv::Mat& known, cv::Mat& out) {
  if (cv::countNonZero(known) == 0) {
    cv::inpaint(src, hole, out, 3, cv::INPAINT_TELEA);  // nothing known in reach: smooth from the border
    return;
  }
  // The reconstruction works in blocks of 16 and can leave garbage in a window whose sides are not
  // whole blocks: the window is extended to whole blocks by mirroring.
  const int bottom = (16 - src.rows % 16) % 16, right = (16 - src.cols % 16) % 16;
  if (bottom == 0 && right == 0) {
    cv::xphoto::inpaint(src, known, out, cv::xphoto::INPAINT_FSR_FAST);
    return;
  }
  cv::Mat s, k, o;
  cv::copyMakeBorder(src, s, 0, bottom, 0, right, cv::BORDER_REFLECT);
  cv::copyMakeBorder(known, k, 0, bottom, 0, right, cv::BORDER_REFLECT);
  cv::xphoto::inpaint(s, k, o, cv::xphoto::INPAINT_FSR_FAST);
  out = o(cv::Rect(0, 0, src.cols, src.rows));
}

void fillTile(const Tile& t) {
  Area& a = *t.area;
  const cv::Mat hole = a.hole(t.window);
  const cv::Mat known = hole == 0;
  const cv::Rect core(t.core.x - t.window.x, t.core.y - t.window.y, t.core.width, t.core.height);
  const cv::Mat coreHole = a.hole(t.core);
  cv::Mat out;
  fillChannels(a.colour(t.window), hole, known, out);
  out(core).copyTo(a.colourFill(t.core), coreHole);
  if (!a.alpha.empty()) {
    fillChannels(a.alpha(t.window), hole, known, out);
    out(core).copyTo(a.alphaFill(t.core), coreHole);
  }
}

std::vector<Tile> tilesOf(Area& a) {
  std::vector<Tile> tiles;
  const cv::Rect whole(0, 0, a.hole.cols, a.hole.rows);
  const cv::Rect box = cv::boundingRect(a.hole);
  for (int y = box.y; y < box.br().y; y += kTileCore)
    for (int x = box.x; x < box.br().x; x += kTileCore) {
      const cv::Rect core = cv::Rect(x, y, kTileCore, kTileCore) & box;
      if (cv::countNonZero(a.hole(core)) == 0) continue;
      const cv::Rect window = cv::Rect(core.x - kTileContext, core.y - kTileContext, core.width + 2 * kTileContext,
                                       core.height + 2 * kTileContext) &
                              whole;
      tiles.push_back({&a, core, window});
    }
  return tiles;
}

// Limits of the work on one area.
struct Limits {
  int maxPixels;  // of a crop at working scale
  int margin;     // the most context kept around an area
  int radius;     // marked pixels closer than this form one area
  int maxMarked;  // marked pixels at working scale
};

// Reduces rgba (CV_8UC4) by the whole factor k: each reduced pixel is the mean of the known pixels
// under it, and unknown (255 in outHole) when none is.
void reduceKnown(const cv::Mat& rgba, const cv::Mat& hole, int k, cv::Mat& out, cv::Mat& outHole) {
  const cv::Size size((rgba.cols + k - 1) / k, (rgba.rows + k - 1) / k);
  out.create(size, CV_8UC4);
  outHole.create(size, CV_8U);
  tenvo::parallelFor(cv::Range(0, size.height), [&](const cv::Range& rows) {
    std::vector<unsigned> sum(4 * static_cast<size_t>(size.width)), count(static_cast<size_t>(size.width));
    for (int ry = rows.start; ry < rows.end; ++ry) {
      std::fill(sum.begin(), sum.end(), 0u);
      std::fill(count.begin(), count.end(), 0u);
      for (int y = ry * k; y < std::min(rgba.rows, (ry + 1) * k); ++y) {
        const uchar* p = rgba.ptr<uchar>(y);
        const uchar* h = hole.ptr<uchar>(y);
        for (int x = 0; x < rgba.cols; ++x) {
          if (h[x]) continue;
          unsigned* sp = &sum[4 * static_cast<size_t>(x / k)];
          for (int c = 0; c < 4; ++c) sp[c] += p[4 * x + c];
          ++count[static_cast<size_t>(x / k)];
        }
      }
      uchar* o = out.ptr<uchar>(ry);
      uchar* oh = outHole.ptr<uchar>(ry);
      for (int rx = 0; rx < size.width; ++rx) {
        const unsigned n = count[static_cast<size_t>(rx)];
        for (int c = 0; c < 4; ++c)
          o[4 * rx + c] = n ? static_cast<uchar>((sum[4 * static_cast<size_t>(rx) + c] + n / 2) / n) : 0;
        oh[rx] = n ? 0 : 255;
      }
    }
  });
}

std::vector<Area> areasOf(const cv::Mat& pixels, const cv::Mat& hole, const Limits& limits) {
  // Grouping runs on cells from the corner of the marked box; a cell is marked
  // when any of its pixels is.
  const cv::Rect bounds(0, 0, pixels.cols, pixels.rows);
  const cv::Rect box = cv::boundingRect(hole);
  const cv::Size cells((box.width + kCell - 1) / kCell, (box.height + kCell - 1) / kCell);
  cv::Mat padded, cellHole, joined, labels, stats, centroids;
  cv::copyMakeBorder(hole(box), padded, 0, cells.height * kCell - box.height, 0, cells.width * kCell - box.width,
                     cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::resize(padded, cellHole, cells, 0, 0, cv::INTER_AREA);
  const int r = (limits.radius + kCell - 1) / kCell;
  cv::dilate(cellHole > 0, joined, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
  const int n = cv::connectedComponentsWithStats(joined, labels, stats, centroids, 8, CV_32S);
  // How far each area's marked cells reach from the unmarked ones: its half thickness, in cells. The cells
  // around the box are unmarked too: a thin hole can mark every cell of its box, and without that border the
  // transform finds no unmarked cell and gives every cell a huge depth.
  cv::Mat bordered, depth;
  cv::copyMakeBorder(cellHole > 0, bordered, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::distanceTransform(bordered, depth, cv::DIST_L2, 3);
  depth = depth(cv::Rect(1, 1, cells.width, cells.height));
  std::vector<float> halfThickness(static_cast<size_t>(n), 0.f);
  for (int y = 0; y < depth.rows; ++y) {
    const float* d = depth.ptr<float>(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < depth.cols; ++x)
      halfThickness[static_cast<size_t>(l[x])] = std::max(halfThickness[static_cast<size_t>(l[x])], d[x]);
  }
  std::vector<Area> areas;
  areas.reserve(static_cast<size_t>(n));
  for (int i = 1; i < n; ++i) {
    const cv::Rect group =
        cv::Rect(box.x + stats.at<int>(i, cv::CC_STAT_LEFT) * kCell, box.y + stats.at<int>(i, cv::CC_STAT_TOP) * kCell,
                 stats.at<int>(i, cv::CC_STAT_WIDTH) * kCell, stats.at<int>(i, cv::CC_STAT_HEIGHT) * kCell) &
        bounds;
    // The context grows with the area, up to the margin.
    const int m =
        std::clamp(std::max(group.width, group.height) / 2, kTileContext, std::max(kTileContext, limits.margin));
    Area a;
    a.crop = cv::Rect(group.x - m, group.y - m, group.width + 2 * m, group.height + 2 * m) & bounds;
    const cv::Mat cropHole = hole(a.crop);
    a.marked = cv::Mat::zeros(a.crop.size(), CV_8U);
    int marked = 0;
    const cv::Rect inGroup = group - a.crop.tl();
    for (int y = inGroup.y; y < inGroup.br().y; ++y) {
      const uchar* h = cropHole.ptr<uchar>(y);
      const int* l = labels.ptr<int>((a.crop.y + y - box.y) / kCell);
      uchar* o = a.marked.ptr<uchar>(y);
      for (int x = inGroup.x; x < inGroup.br().x; ++x)
        if (h[x] && l[(a.crop.x + x - box.x) / kCell] == i) {
          o[x] = 255;
          ++marked;
        }
    }
    if (marked == 0) continue;

    cv::Mat rgba = pixels(a.crop);
    // Thick or large areas are worked on reduced by a whole factor: the reconstruction continues detail
    // into a narrow hole well but leaves blotches deep inside a wide one, and its time grows with the
    // marked pixels.
    const double thickness = 2.0 * halfThickness[static_cast<size_t>(i)] * kCell;
    const double s =
        std::min({1.0, 2.0 * limits.radius / thickness, std::sqrt(static_cast<double>(limits.maxMarked) / marked),
                  std::sqrt(static_cast<double>(limits.maxPixels) / a.crop.area())});
    a.factor = s < 1.0 ? static_cast<int>(std::ceil(1.0 / s - 1e-9)) : 1;
    if (a.factor > 1)
      reduceKnown(pixels(a.crop), cropHole, a.factor, rgba, a.hole);
    else
      a.hole = cropHole.clone();
    cv::cvtColor(rgba, a.colour, cv::COLOR_RGBA2BGR);
    a.colourFill = a.colour.clone();
    cv::Mat alpha;
    cv::extractChannel(rgba, alpha, 3);
    double lo = 0, hi = 0;
    cv::minMaxLoc(alpha, &lo, &hi, nullptr, nullptr, a.hole == 0);
    if (lo != hi) {
      a.alpha = alpha;
      a.alphaFill = alpha.clone();
    } else {
      a.alphaFill = cv::Mat(alpha.size(), CV_8U, cv::Scalar(hi));
    }
    areas.push_back(std::move(a));
  }
  return areas;
}

// Writes an area's fill into the marked pixels; a partly marked pixel blends by the mask's alpha.
void blend(const Area& a, cv::Mat& pixels, const cv::Mat& weight) {
  cv::Mat colour = a.colourFill, alpha = a.alphaFill;
  if (a.factor > 1) {
    const cv::Size size = a.colourFill.size() * a.factor;
    const cv::Rect crop(0, 0, a.crop.width, a.crop.height);
    cv::resize(a.colourFill, colour, size, 0, 0, cv::INTER_LINEAR);
    cv::resize(a.alphaFill, alpha, size, 0, 0, cv::INTER_LINEAR);
    colour = colour(crop);
    alpha = alpha(crop);
  }
  tenvo::parallelFor(cv::Range(0, a.crop.height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* m = a.marked.ptr<uchar>(y);
      const uchar* w = weight.ptr<uchar>(a.crop.y + y) + a.crop.x;
      const uchar* c = colour.ptr<uchar>(y);
      const uchar* al = alpha.ptr<uchar>(y);
      uchar* d = pixels.ptr<uchar>(a.crop.y + y) + a.crop.x * 4;
      for (int x = 0; x < a.crop.width; ++x) {
        if (!m[x]) continue;
        const unsigned k = w[x];
        const uchar f[4] = {c[3 * x + 2], c[3 * x + 1], c[3 * x], al[x]};
        for (int ch = 0; ch < 4; ++ch)
          d[4 * x + ch] = static_cast<uchar>((f[ch] * k + d[4 * x + ch] * (255u - k) + 127u) / 255u);
        for (int ch = 0; ch < 3; ++ch) d[4 * x + ch] = std::min(d[4 * x + ch], d[4 * x + 3]);
      }
    }
  });
}

// The bounds of the pixels whose alpha (channel 3 of a CV_8UC4 matrix) is not 0, and how many there are; read
// in parallel bands, nothing allocated at the image's size.
cv::Rect markedBounds(const cv::Mat& rgba, size_t& count) {
  std::vector<int> first(static_cast<size_t>(rgba.rows), -1), last(static_cast<size_t>(rgba.rows), -1);
  std::vector<size_t> counts(static_cast<size_t>(rgba.rows), 0);
  tenvo::parallelFor(cv::Range(0, rgba.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* p = rgba.ptr<uchar>(y);
      int lo = -1, hi = -1;
      size_t n = 0;
      for (int x = 0; x < rgba.cols; ++x)
        if (p[4 * x + 3]) {
          if (lo < 0) lo = x;
          hi = x;
          ++n;
        }
      first[static_cast<size_t>(y)] = lo;
      last[static_cast<size_t>(y)] = hi;
      counts[static_cast<size_t>(y)] = n;
    }
  });
  count = 0;
  int left = rgba.cols, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < rgba.rows; ++y) {
    count += counts[static_cast<size_t>(y)];
    if (first[static_cast<size_t>(y)] < 0) continue;
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, first[static_cast<size_t>(y)]);
    right = std::max(right, last[static_cast<size_t>(y)]);
  }
  return top < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
}
}  // namespace

// maxPixels: the crop around a marked area is reduced to at most this many pixels.
// margin: the most pixels of surrounding image kept around a marked area.
// radius: marked pixels closer than this are filled as one area, and an area thicker than twice it is
// filled on a reduced copy.
// coarseSide: so is an area whose marked pixels would not fit in a band coarseSide long and 4 × radius
// wide.
extern "C" void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide) {
  kesta::guarded("Inpainting", [&] {
    kesta::checkImage(img, "image");
    kesta::checkImage(mask, "mask");
    kesta::checkSameSize(img, mask, "image", "mask");
    if (maxPixels <= 0 || margin < 0 || radius <= 0 || coarseSide <= 0)
      throw kesta::Error("maxPixels, radius and coarseSide must be positive and margin not negative");
    const cv::Mat whole = kesta::matView(img);
    const cv::Mat maskRgba = kesta::matView(mask);
    size_t marked = 0;
    const cv::Rect box = markedBounds(maskRgba, marked);
    if (marked == 0) return;
    if (marked == whole.total())
      throw kesta::Error("the mask marks the whole image, so there is nothing to fill it from");
    // Nothing farther from the marks than an area's context (and the cell rounding of the grouping) is read or
    // written: the rest of the image is left out, which changes no pixel.
    const int reach = std::max(kTileContext, margin) + kCell;
    const cv::Rect part = cv::Rect(box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach) &
                          cv::Rect(0, 0, whole.cols, whole.rows);
    cv::Mat pixels = whole(part);
    cv::Mat weight;
    cv::extractChannel(maskRgba(part), weight, 3);

    const Limits limits{maxPixels, margin, radius, coarseSide * radius * 4};
    std::vector<Area> areas = areasOf(pixels, weight > 0, limits);
    std::vector<Tile> tiles;
    for (Area& a : areas) {
      const std::vector<Tile> t = tilesOf(a);
      tiles.insert(tiles.end(), t.begin(), t.end());
    }
    tenvo::parallelFor(cv::Range(0, static_cast<int>(tiles.size())), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) fillTile(tiles[static_cast<size_t>(i)]);
    });
    for (const Area& a : areas) blend(a, pixels, weight);
  });
}
