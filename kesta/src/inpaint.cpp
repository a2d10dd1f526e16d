// Inpainting by multi-scale patch synthesis: on an image pyramid of the area around the mask, each
// hole pixel takes the colours of the best-matching 7×7 patches of the known surroundings (found with
// PatchMatch: propagation and random search), coarse to fine, so that both the structure and the
// texture of the surroundings continue into the hole.
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <random>

#include "kesta_internal.h"

namespace {
constexpr int kR = 3;  // patch radius: 7×7 patches
constexpr int kPatchSide = 2 * kR + 1;
constexpr int kCoarseIterations = 4;  // EM passes on levels up to coarseSide
constexpr int kSearchPasses = 2;      // PatchMatch scans per EM pass

struct Level {
  cv::Mat img;     // CV_8UC4, hole pixels hold the current estimate
  cv::Mat hole;    // CV_8U, 255 = to fill
  cv::Mat source;  // CV_8U, 255 = a patch centred here lies fully inside the image and outside the hole
  std::vector<cv::Point> sources;
};

// Sum of squared differences of the patches at a (target) and b (source), over the pixels of a's
// patch inside the image; stops early once it exceeds best.
int64_t patchDistance(const cv::Mat& img, cv::Point a, cv::Point b, int64_t best) {
  int64_t d = 0;
  int count = 0;
  for (int dy = -kR; dy <= kR; ++dy) {
    const int ya = a.y + dy;
    if (ya < 0 || ya >= img.rows) continue;
    const uchar* ra = img.ptr<uchar>(ya);
    const uchar* rb = img.ptr<uchar>(b.y + dy);
    for (int dx = -kR; dx <= kR; ++dx) {
      const int xa = a.x + dx;
      if (xa < 0 || xa >= img.cols) continue;
      const uchar* pa = ra + 4 * xa;
      const uchar* pb = rb + 4 * (b.x + dx);
      for (int c = 0; c < 4; ++c) {
        const int e = pa[c] - pb[c];
        d += e * e;
      }
      ++count;
    }
    if (d > best) return d;
  }
  // Patches cut by the border are scaled to a full patch so that they compare fairly.
  return count == kPatchSide * kPatchSide || count == 0 ? d : d * (kPatchSide * kPatchSide) / count;
}

// Sources are the clean patches within reach pixels of the hole: the nearest surroundings are the
// likeliest continuation, and far-away smooth areas would otherwise win for noisy textures.
Level makeLevel(const cv::Mat& img, const cv::Mat& hole, double reach) {
  Level l;
  l.img = img.clone();
  l.hole = hole;
  cv::Mat known = hole == 0;
  cv::erode(known, l.source, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kPatchSide, kPatchSide)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat distance;
  cv::distanceTransform(known, distance, cv::DIST_L2, 3);
  l.source &= distance <= std::max(reach, 2.0 * kPatchSide);
  for (int y = 0; y < l.source.rows; ++y) {
    const uchar* s = l.source.ptr<uchar>(y);
    for (int x = 0; x < l.source.cols; ++x)
      if (s[x]) l.sources.emplace_back(x, y);
  }
  return l;
}

class Synthesizer {
 public:
  Synthesizer(Level& level, cv::Mat& nnf) : l_(level), nnf_(nnf) {
    cv::dilate(l_.hole, targets_, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kPatchSide, kPatchSide)));
    dist_.create(l_.img.size(), CV_64F);
  }

  void run(int iterations) {
    for (int it = 0; it < iterations; ++it) {
      refreshDistances();
      for (int pass = 0; pass < kSearchPasses; ++pass) search(pass % 2 == 1, it * kSearchPasses + pass);
      vote();
    }
  }

 private:
  bool validSource(cv::Point p) const {
    return p.x >= kR && p.y >= kR && p.x < l_.img.cols - kR && p.y < l_.img.rows - kR && l_.source.at<uchar>(p);
  }

  void refreshDistances() {
    cv::parallel_for_(cv::Range(0, l_.img.rows), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        const uchar* t = targets_.ptr<uchar>(y);
        for (int x = 0; x < l_.img.cols; ++x)
          if (t[x]) {
            const cv::Point s = nnf_.at<cv::Point>(y, x);
            dist_.at<double>(y, x) =
                static_cast<double>(patchDistance(l_.img, {x, y}, s, std::numeric_limits<int64_t>::max()));
          }
      }
    });
  }

  // One scan over the targets: try the neighbours' matches shifted by one, then random candidates in
  // shrinking windows around the current match. Bands of rows run in parallel.
  void search(bool backwards, int seed) {
    const int maxRadius = std::max(l_.img.cols, l_.img.rows);
    cv::parallel_for_(cv::Range(0, l_.img.rows), [&](const cv::Range& rows) {
      std::mt19937 rng(static_cast<unsigned>(seed * 7919 + rows.start));
      const int step = backwards ? -1 : 1;
      const int y0 = backwards ? rows.end - 1 : rows.start, y1 = backwards ? rows.start - 1 : rows.end;
      for (int y = y0; y != y1; y += step) {
        const uchar* t = targets_.ptr<uchar>(y);
        const int x0 = backwards ? l_.img.cols - 1 : 0, x1 = backwards ? -1 : l_.img.cols;
        for (int x = x0; x != x1; x += step) {
          if (!t[x]) continue;
          cv::Point& best = nnf_.at<cv::Point>(y, x);
          double& bestD = dist_.at<double>(y, x);
          auto tryCandidate = [&](cv::Point c) {
            if (!validSource(c) || c == best) return;
            const int64_t d = patchDistance(l_.img, {x, y}, c, static_cast<int64_t>(bestD));
            if (d < bestD) {
              best = c;
              bestD = static_cast<double>(d);
            }
          };
          const int px = x - step, py = y - step;
          if (px >= 0 && px < l_.img.cols && targets_.at<uchar>(y, px))
            tryCandidate(nnf_.at<cv::Point>(y, px) + cv::Point(step, 0));
          if (py >= rows.start && py < rows.end && targets_.at<uchar>(py, x))
            tryCandidate(nnf_.at<cv::Point>(py, x) + cv::Point(0, step));
          for (int r = maxRadius; r >= 1; r /= 2) {
            std::uniform_int_distribution<int> off(-r, r);
            tryCandidate(best + cv::Point(off(rng), off(rng)));
          }
        }
      }
    });
  }

  // Every hole pixel becomes the weighted mean of what the patches covering it propose for it; close
  // matches weigh more.
  void vote() {
    std::vector<double> ds;
    for (int y = 0; y < l_.img.rows; ++y)
      for (int x = 0; x < l_.img.cols; ++x)
        if (targets_.at<uchar>(y, x)) ds.push_back(dist_.at<double>(y, x));
    if (ds.empty()) return;
    std::nth_element(ds.begin(), ds.begin() + static_cast<std::ptrdiff_t>(ds.size() / 2), ds.end());
    const double sigma2 = std::max(1.0, ds[ds.size() / 2]);
    cv::Mat out = l_.img.clone();
    cv::parallel_for_(cv::Range(0, l_.img.rows), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        const uchar* h = l_.hole.ptr<uchar>(y);
        for (int x = 0; x < l_.img.cols; ++x) {
          if (!h[x]) continue;
          double acc[4] = {0, 0, 0, 0}, wsum = 0;
          for (int dy = -kR; dy <= kR; ++dy) {
            const int ty = y + dy;
            if (ty < 0 || ty >= l_.img.rows) continue;
            for (int dx = -kR; dx <= kR; ++dx) {
              const int tx = x + dx;
              if (tx < 0 || tx >= l_.img.cols) continue;
              const cv::Point s = nnf_.at<cv::Point>(ty, tx) - cv::Point(dx, dy);
              const double w = std::exp(-dist_.at<double>(ty, tx) / sigma2) + 1e-12;
              const uchar* p = l_.img.ptr<uchar>(s.y) + 4 * s.x;
              for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
              wsum += w;
            }
          }
          uchar* o = out.ptr<uchar>(y) + 4 * x;
          for (int c = 0; c < 4; ++c) o[c] = cv::saturate_cast<uchar>(acc[c] / wsum);
        }
      }
    });
    l_.img = out;
  }

  Level& l_;
  cv::Mat& nnf_;  // CV_32SC2: the source centre matched to each target pixel
  cv::Mat targets_;
  cv::Mat dist_;
};

cv::Mat randomNnf(const Level& l, std::mt19937& rng) {
  cv::Mat nnf(l.img.size(), CV_32SC2);
  std::uniform_int_distribution<size_t> pick(0, l.sources.size() - 1);
  for (int y = 0; y < nnf.rows; ++y)
    for (int x = 0; x < nnf.cols; ++x) nnf.at<cv::Point>(y, x) = l.sources[pick(rng)];
  return nnf;
}

// The coarser level's matches, doubled, as the start of the finer level.
cv::Mat upsampleNnf(const cv::Mat& coarse, const Level& fine, std::mt19937& rng) {
  cv::Mat nnf = randomNnf(fine, rng);
  for (int y = 0; y < nnf.rows; ++y)
    for (int x = 0; x < nnf.cols; ++x) {
      const int cy = std::min(coarse.rows - 1, y / 2), cx = std::min(coarse.cols - 1, x / 2);
      const cv::Point p = coarse.at<cv::Point>(cy, cx) * 2 + cv::Point(x % 2, y % 2);
      if (p.x >= kR && p.y >= kR && p.x < nnf.cols - kR && p.y < nnf.rows - kR && fine.source.at<uchar>(p))
        nnf.at<cv::Point>(y, x) = p;
    }
  return nnf;
}

void smoothFill(Level& level) {
  cv::Mat rgb, alpha, rgbFill, alphaFill;
  cv::cvtColor(level.img, rgb, cv::COLOR_RGBA2RGB);
  cv::extractChannel(level.img, alpha, 3);
  cv::inpaint(rgb, level.hole, rgbFill, 3, cv::INPAINT_TELEA);
  cv::inpaint(alpha, level.hole, alphaFill, 3, cv::INPAINT_TELEA);
  cv::cvtColor(rgbFill, level.img, cv::COLOR_RGB2RGBA);
  cv::insertChannel(alphaFill, level.img, 3);
}

int holeExtent(const cv::Mat& hole) {
  const cv::Rect r = cv::boundingRect(hole);
  return std::max(r.width, r.height);
}

// Fills the hole of work (CV_8UC4) in place.
void synthesize(cv::Mat& work, const cv::Mat& hole, double reach, int coarsestHole, int coarseSide) {
  std::vector<cv::Mat> imgs{work}, holes{hole};
  while (holeExtent(holes.back()) > coarsestHole && std::min(imgs.back().cols, imgs.back().rows) >= 4 * kPatchSide) {
    cv::Mat img, h;
    cv::resize(imgs.back(), img, cv::Size((imgs.back().cols + 1) / 2, (imgs.back().rows + 1) / 2), 0, 0,
               cv::INTER_AREA);
    cv::resize(holes.back(), h, img.size(), 0, 0, cv::INTER_AREA);
    imgs.push_back(img);
    holes.push_back(h > 0);
  }

  std::mt19937 rng(12345);
  cv::Mat estimate, nnf;
  for (int i = static_cast<int>(imgs.size()) - 1; i >= 0; --i) {
    Level level = makeLevel(imgs[i], holes[i], reach / (1 << i));
    if (estimate.empty() || level.sources.empty()) {
      // Coarsest level, or no clean patch at this size: a smooth fill from the border.
      smoothFill(level);
    } else {
      cv::Mat up;
      cv::resize(estimate, up, level.img.size(), 0, 0, cv::INTER_LINEAR);
      up.copyTo(level.img, level.hole);
    }
    if (!level.sources.empty()) {
      nnf = nnf.empty() ? randomNnf(level, rng) : upsampleNnf(nnf, level, rng);
      const bool coarse = std::max(level.img.cols, level.img.rows) <= coarseSide;
      Synthesizer(level, nnf).run(coarse ? kCoarseIterations : 1);
    } else {
      nnf.release();
    }
    estimate = level.img;
  }
  estimate.copyTo(work, hole);
}
}  // namespace

// maxPixels: the area around the mask is scaled down to at most this many pixels before filling.
// margin: pixels of surrounding image kept around the mask; patches come from within it.
// radius: the pyramid goes down until the hole spans at most this many pixels.
// coarseSide: pyramid levels up to this longer side are searched thoroughly, larger ones refined once.
extern "C" void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide) {
  kesta::guarded("Inpainting", [&] {
    kesta::checkImage(img, "image");
    kesta::checkImage(mask, "mask");
    kesta::checkSameSize(img, mask, "image", "mask");
    if (maxPixels <= 0 || margin < 0 || radius <= 0 || coarseSide <= 0)
      throw kesta::Error("maxPixels, radius and coarseSide must be positive and margin not negative");
    cv::Mat pixels = kesta::matView(img);
    cv::Mat weight;
    cv::extractChannel(kesta::matView(mask), weight, 3);
    const cv::Rect box = cv::boundingRect(weight);
    if (box.empty()) return;  // nothing marked
    const cv::Rect crop = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) &
                          cv::Rect(0, 0, pixels.cols, pixels.rows);

    const cv::Mat region = pixels(crop);
    const cv::Mat regionWeight = weight(crop);
    const cv::Mat hole = regionWeight > 0;
    const double s = std::min(1.0, std::sqrt(static_cast<double>(maxPixels) / crop.area()));
    cv::Mat work, workHole;
    if (s < 1.0) {
      const cv::Size size(std::max(1, static_cast<int>(std::lround(crop.width * s))),
                          std::max(1, static_cast<int>(std::lround(crop.height * s))));
      cv::resize(region, work, size, 0, 0, cv::INTER_AREA);
      cv::resize(hole, workHole, size, 0, 0, cv::INTER_AREA);
      workHole = workHole > 0;
    } else {
      work = region.clone();
      workHole = hole;
    }
    synthesize(work, workHole, margin * s, radius, coarseSide);
    cv::Mat fill = work;
    if (s < 1.0) cv::resize(work, fill, crop.size(), 0, 0, cv::INTER_LINEAR);

    // Only marked pixels change; a partly marked pixel blends by the mask's alpha.
    for (int y = 0; y < crop.height; ++y) {
      const uchar* w = regionWeight.ptr<uchar>(y);
      const uchar* f = fill.ptr<uchar>(y);
      uchar* d = pixels.ptr<uchar>(crop.y + y) + crop.x * 4;
      for (int x = 0; x < crop.width; ++x) {
        const unsigned a = w[x];
        if (a == 0) continue;
        for (int c = 0; c < 4; ++c)
          d[4 * x + c] = static_cast<uchar>((f[4 * x + c] * a + d[4 * x + c] * (255u - a) + 127u) / 255u);
        for (int c = 0; c < 3; ++c) d[4 * x + c] = std::min(d[4 * x + c], d[4 * x + 3]);
      }
    }
  });
}
