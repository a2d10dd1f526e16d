/*
 * Checks the blur pipeline from slider values to pixels. renderBlurKind makes the fully blurred
 * picture, and renderBlur lays the sharp source back over it through a focus or band mask. Lengths
 * in BlurParams are in layer pixels, so calls on a smaller proxy also pass the layer size. Results
 * are compared with direct OpenCV blurs, hand-computed mask values and slower reference paths. The
 * last test covers BlurKindCache, which keeps a blurred picture until one of its inputs changes.
 */
#include "draw_engine/layer_opt/blur/blur_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"

namespace {

// Converts to four bytes per pixel in RGBA order, the layout that the byte-wise comparison and the
// OpenCV wrapper rely on.
QImage photo(const char* name) {
  return QImage(photoPath(name)).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Averages the absolute difference over all four channels, alpha included. Both images need the
// same size and a four-byte format, since b is read with the dimensions of a.
double meanAbsDiff(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    for (int i = 0; i < a.width() * 4; ++i) sum += std::abs(pa[i] - pb[i]);
  }
  return sum / (double(a.width()) * a.height() * 4);
}

QImage cvReference(const QImage& src, cv::Size ksize, double sx, double sy) {
  QImage out(src.size(), QImage::Format_RGBA8888_Premultiplied);
  // dst has to share the memory of out. It already has the right size and type, so GaussianBlur
  // writes into it without reallocating and the pixels end up in out.
  cv::Mat dst = matOf(out);
  cv::GaussianBlur(constMatOf(src), dst, ksize, sx, sy, cv::BORDER_REPLICATE);
  return out;
}

// A black opaque square with one white pixel in the middle.
QImage onePixel(int size) {
  QImage img = solidImage(size, size, {0, 0, 0, 255});
  // Four bytes per pixel. For a size of 101 the white pixel is at (50, 50), the exact middle.
  uchar* p = img.scanLine(size / 2) + (size / 2) * 4;
  p[0] = p[1] = p[2] = 255;
  return img;
}

int red(const QImage& img, double x, double y) { return pixelAt(img, int(std::lround(x)), int(std::lround(y)))[0]; }

TEST(BlurFormulas, SigmaAngleCellsAndDefaults) {
  // Sigma is 0.02 × the longer side × power: 0.02 · 400 · 0.5 = 4 here, and 0.02 · 3000 · 1 = 60
  // for the tall layer below.
  EXPECT_DOUBLE_EQ(blurSigmaOf(0.5, QSizeF(400, 200)), 4);
  EXPECT_DOUBLE_EQ(blurSigmaOf(1, QSizeF(300, 3000)), 60);
  // The angle slider covers half a turn, so 0.3 means 0.3 · 180° = 54°.
  EXPECT_NEAR(motionAngleOf(0.3) * 180 / std::numbers::pi, 54, 1e-12);
  EXPECT_DOUBLE_EQ(motionAngleOf(1), std::numbers::pi);

  // Radii follow the shorter side, here 200: 0.15 and 0.3 of it for the focus circle, 0.15 and
  // 0.35 for the band. Both centres are the middle of the layer.
  const BlurParams p = genBlurParams(QSizeF(400, 200));
  const std::vector<std::pair<ParamsMode, double>> want = {
      {ParamsMode::classicPower, 0.3}, {ParamsMode::motionPower, 0.3}, {ParamsMode::motionAngle, 0.3},
      {ParamsMode::mosaicPower, 0.3},  {ParamsMode::focusInR, 30},     {ParamsMode::focusOutR, 60},
      {ParamsMode::focusX, 200},       {ParamsMode::focusY, 100},      {ParamsMode::tiltShiftInR, 30},
      {ParamsMode::tiltShiftOutR, 70}, {ParamsMode::tiltShiftX, 200},  {ParamsMode::tiltShiftY, 100},
      {ParamsMode::tiltShiftAngle, 0},
  };
  // Guards the indexing below. The loop also fixes the order of the keys, not just their values.
  ASSERT_EQ(BlurParams::keys.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(BlurParams::keys[i], want[i].first);
    EXPECT_NEAR(p.at(want[i].first), want[i].second, 1e-12) << int(want[i].first);
  }
}

TEST(BlurRender, PowerAtOrBelowTheThresholdKeepsThePixels) {
  // Long enough that 0.0101 is a visible sigma: 0.02 × 6000 × 0.0101 = 1.2 pixels.
  const QImage src = noiseImage(6000, 8);
  struct Case {
    OptBlurMode mode;
    ParamsMode key;
    double power;
    bool same;
  };
  for (const Case& c : {Case{OptBlurMode::classic, ParamsMode::classicPower, 0.01, true},
                        Case{OptBlurMode::classic, ParamsMode::classicPower, 0, true},
                        Case{OptBlurMode::classic, ParamsMode::classicPower, NAN, true},
                        Case{OptBlurMode::classic, ParamsMode::classicPower, 0.0101, false},
                        Case{OptBlurMode::motion, ParamsMode::motionPower, 0.01, true},
                        Case{OptBlurMode::motion, ParamsMode::motionPower, 0.0101, false}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " power " << c.power);
    BlurParams p = genBlurParams(QSizeF(src.size()));
    // Sends the motion blur along the rows, the 6000 pixel direction.
    p[ParamsMode::motionAngle] = 0;
    p[c.key] = c.power;
    const QImage out = renderBlur(src, c.mode, OptBlurMaskMode::all, p);
    // The limit itself counts as no blur: 0.01 returns the source pixels and 0.0101 already
    // changes them. NaN must also end up on the unchanged side.
    EXPECT_EQ(samePixels(out, src), c.same);
  }
}

TEST(BlurRender, FlatImageStaysFlatUpToTheEdges) {
  // Replicated edges: no darkening or fading at the border, for each path of each kind.
  const Px colour = {120, 80, 40, 200};
  const QImage flat = solidImage(90, 60, colour);
  // The angles pick the path: 0 blurs along rows, π/2 along columns, and anything between goes
  // through a turned copy. The larger sigmas cover the variants that blur a shrunk copy.
  const std::vector<std::pair<const char*, QImage>> outs = {
      {"classic direct", gaussianBlur(flat, 2, 2)},
      {"classic shrunk", gaussianBlur(flat, 25, 25)},
      {"motion rows", motionBlur(flat, 20, 0)},
      {"motion columns", motionBlur(flat, 20, std::numbers::pi / 2)},
      {"motion turned", motionBlur(flat, 3, 0.3 * std::numbers::pi)},
      {"motion turned shrunk", motionBlur(flat, 30, 0.7 * std::numbers::pi)},
  };
  for (const auto& [name, out] : outs) {
    SCOPED_TRACE(name);
    ASSERT_EQ(out.size(), flat.size());
    // A blur of equal pixels is that same pixel, so any larger difference comes from the edges or
    // from resampling. One level is left for rounding.
    EXPECT_LE(maxImageDiff(out, flat), 1);
  }
}

TEST(BlurRender, TinyAndEmptyImages) {
  const Px colour = {10, 200, 90, 255};
  for (QSize size : {QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(2, 2)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    const QImage flat = solidImage(size.width(), size.height(), colour);
    BlurParams p = genBlurParams(QSizeF(4000, 3000));  // a tiny proxy of a large layer: huge sigmas
    p[ParamsMode::classicPower] = p[ParamsMode::motionPower] = p[ParamsMode::mosaicPower] = 1;
    for (OptBlurMode mode : {OptBlurMode::classic, OptBlurMode::motion, OptBlurMode::mosaic}) {
      for (OptBlurMaskMode mask : {OptBlurMaskMode::all, OptBlurMaskMode::focus, OptBlurMaskMode::tiltShift}) {
        // Passing the layer size keeps sigma and mask geometry in layer terms while the image has
        // as little as one pixel.
        const QImage out = renderBlur(flat, mode, mask, p, QSizeF(4000, 3000));
        ASSERT_EQ(out.size(), size);
        // Blurred and sharp pictures are both flat here, so whatever weight the mask gives, the
        // mix must be flat too.
        EXPECT_LE(maxImageDiff(out, flat), 1) << int(mode) << "/" << int(mask);
      }
    }
    EXPECT_LE(maxImageDiff(motionBlur(flat, 40, 1.0), flat), 1);
  }
  const BlurParams p = genBlurParams(QSizeF(10, 10));
  EXPECT_TRUE(renderBlur(QImage(), OptBlurMode::classic, OptBlurMaskMode::focus, p).isNull());
  EXPECT_TRUE(gaussianBlur(QImage(), 5, 5).isNull());
  EXPECT_TRUE(motionBlur(QImage(), 5, 1).isNull());
  // Nonsense sizes and angles fall back to the image's own size or leave the pixels alone.
  const QImage src = noiseImage(12, 8);
  EXPECT_EQ(renderBlur(src, OptBlurMode::classic, OptBlurMaskMode::focus, p, QSizeF(NAN, 5)).size(), src.size());
  EXPECT_TRUE(samePixels(motionBlur(src, 3, NAN), src));
  // An infinite sigma and a negative one both count as no blur.
  EXPECT_TRUE(samePixels(gaussianBlur(src, INFINITY, -1), src));
}

TEST(BlurRender, ClassicMatchesADirectGaussian) {
  const QImage src = photo("astronaut.png");
  ASSERT_FALSE(src.isNull());
  for (double sigma : {3.0, 12.0, 30.0}) {
    SCOPED_TRACE(sigma);
    const QImage ref = cvReference(src, cv::Size(0, 0), sigma, sigma);
    // The mean limit catches a wrong sigma, and the maximum below catches local faults such as
    // seams. Some difference is allowed because large sigmas are computed on a shrunk copy.
    EXPECT_LT(meanAbsDiff(gaussianBlur(src, sigma, sigma), ref), 0.6);
    EXPECT_LE(maxImageDiff(gaussianBlur(src, sigma, sigma), ref), 8);
  }
}

TEST(BlurRender, MotionAlongRowsMatchesARowGaussian) {
  const QImage src = photo("astronaut.png");
  for (double sigma : {3.0, 20.0}) {
    SCOPED_TRACE(sigma);
    // The kernel reaches three sigmas to each side and has to be odd for OpenCV: sigma 3 gives 19
    // and sigma 20 gives 121.
    const int k = 2 * int(std::ceil(3 * sigma)) + 1;
    // With a kernel one row high the vertical sigma of 0.1 has no effect, so this is a blur along
    // rows only.
    const QImage ref = cvReference(src, cv::Size(k, 1), sigma, 0.1);
    EXPECT_LT(meanAbsDiff(motionBlur(src, sigma, 0), ref), 0.6);
    // A hair off the axis goes through the turned copy and must agree with the straight path.
    EXPECT_LT(meanAbsDiff(motionBlur(src, sigma, 0.002), ref), 1.5);
  }
}

// Principal axis of the brightness of an image on black: its angle in image coordinates (y downwards, in
// (−π/2, π/2]) and the ratio of the spreads along and across it.
std::pair<double, double> brightnessAxis(const QImage& img) {
  // First pass: the centre of gravity weighted by red. The image needs at least one pixel with red
  // above 0, or the division below has no meaning.
  double sum = 0, mx = 0, my = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double v = pixelAt(img, x, y)[0];
      sum += v, mx += v * x, my += v * y;
    }
  mx /= sum, my /= sum;
  // Second pass: weighted second moments around that centre. They are not divided by the sum, as a
  // common factor cancels in both the angle and the ratio.
  double cxx = 0, cyy = 0, cxy = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double v = pixelAt(img, x, y)[0];
      cxx += v * (x - mx) * (x - mx), cyy += v * (y - my) * (y - my), cxy += v * (x - mx) * (y - my);
    }
  const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
  // mean ± diff are the two eigenvalues of the moment matrix, the squared spreads along and across
  // the streak.
  const double mean = (cxx + cyy) / 2, diff = std::hypot((cxx - cyy) / 2, cxy);
  // The floor of 1e-9 avoids dividing by zero when the streak is a line exactly one pixel wide.
  return {angle, std::sqrt((mean + diff) / std::max(mean - diff, 1e-9))};
}

TEST(BlurRender, MotionDirectionOnOneWhitePixel) {
  const QImage dot = onePixel(101);
  // These values stand for 0°, 54°, 90°, 144° and 180°. The first and last describe the same line.
  for (double value : {0.0, 0.3, 0.5, 0.8, 1.0}) {
    SCOPED_TRACE(value);
    const double a = motionAngleOf(value);
    const auto [axis, elongation] = brightnessAxis(motionBlur(dot, 6, a));
    // Streaks along (cos a, −sin a) with y downwards: the angle −a in image coordinates, modulo a half turn.
    double off = std::remainder(axis + a, std::numbers::pi);
    EXPECT_NEAR(off, 0, 2 * std::numbers::pi / 180);
    // A round spot would give about 1, and its axis angle would mean nothing.
    EXPECT_GT(elongation, 8);
  }
  // At 0.3 (54°) the streak runs up and to the right on the screen, not down and to the right.
  const QImage out = motionBlur(dot, 6, motionAngleOf(0.3));
  // The point 4 right and 5 up lies at about 51° and 6.4 pixels from the centre, close to the 54°
  // line and roughly one sigma out. Its mirror image below has to stay dark.
  EXPECT_GT(red(out, 50 + 4, 50 - 5), 5);
  EXPECT_LE(red(out, 50 + 4, 50 + 5), 1);
  EXPECT_LT(red(out, 50, 50), 255);
}

TEST(BlurRender, ProxyBlurLooksLikeTheFullBlurShrunk) {
  const QImage full = photo("coffee.png");
  const QImage proxy = scaleImageToFit(full, QSize(300, 200));
  ASSERT_EQ(proxy.size(), QSize(300, 200));
  BlurParams p = genBlurParams(QSizeF(full.size()));
  for (OptBlurMode mode : {OptBlurMode::classic, OptBlurMode::motion}) {
    SCOPED_TRACE(int(mode));
    // The layer size lets sigma be scaled down with the picture. Without it the proxy would be
    // treated as a layer of its own size.
    const QImage small = renderBlurKind(proxy, mode, p, QSizeF(full.size()));
    // The reference goes the other way round: blur at full size first, then shrink.
    const QImage ref = scaleImageToFit(renderBlurKind(full, mode, p), QSize(300, 200));
    EXPECT_LT(meanAbsDiff(small, ref), 1.5);
  }
}

TEST(BlurMasks, FocusValues) {
  const QPointF centre(100, 80);
  struct Case {
    double distance, inR, outR, want;
  };
  // The value is the weight of the sharp picture: 1 up to the inner radius, then (out − d) / (out
  // − in). At distance 50 that is (60 − 50) / 40 = 0.25.
  for (const Case& k : {Case{0, 20, 60, 1}, Case{20, 20, 60, 1}, Case{40, 20, 60, 0.5}, Case{50, 20, 60, 0.25},
                        Case{60, 20, 60, 0}, Case{90, 20, 60, 0},
                        // Outer smaller than inner: sharp out to the outer radius, then a hard edge.
                        Case{39, 50, 40, 1}, Case{41, 50, 40, 0}, Case{10, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << k.distance << " in " << k.inR << " out " << k.outR);
    // Radially symmetric: the same along x, y and a diagonal.
    const double d = k.distance;
    EXPECT_NEAR(focusMaskValue(centre + QPointF(d, 0), centre, k.inR, k.outR), k.want, 1e-6);
    EXPECT_NEAR(focusMaskValue(centre - QPointF(0, d), centre, k.inR, k.outR), k.want, 1e-6);
    // Dividing (d, d) by √2 makes a diagonal step of length d.
    EXPECT_NEAR(focusMaskValue(centre + QPointF(d, d) / std::sqrt(2.0), centre, k.inR, k.outR), k.want, 1e-6);
  }
}

TEST(BlurMasks, TiltShiftValues) {
  struct Case {
    double dy, inR, outR, want;
  };
  for (const Case& k :
       {Case{0, 30, 70, 1}, Case{30, 30, 70, 1}, Case{50, 30, 70, 0.5}, Case{-50, 30, 70, 0.5}, Case{70, 30, 70, 0},
        Case{-100, 30, 70, 0}, Case{39, 50, 40, 1}, Case{-39, 50, 40, 1}, Case{41, 50, 40, 0}}) {
    SCOPED_TRACE(testing::Message() << k.dy << " in " << k.inR << " out " << k.outR);
    // Only the vertical distance counts, and its sign does not matter: 50 above or below gives (70
    // − 50) / 40 = 0.5.
    EXPECT_NEAR(tiltShiftMaskValue(200 + k.dy, 200, k.inR, k.outR), k.want, 1e-6);
  }
}

TEST(BlurMasks, MaskImagesAtCentreMidRadiusAndEdge) {
  BlurParams p = genBlurParams(QSizeF(200, 100));  // focus in 15, out 30; band in 15, out 35; centre (100, 50)
  const QImage focus = genBlurMask(QSize(200, 100), OptBlurMaskMode::focus, p);
  ASSERT_EQ(focus.format(), QImage::Format_Grayscale8);
  auto at = [](const QImage& m, int x, int y) { return int(m.constScanLine(y)[x]); };
  // Sampled at pixel centres: pixel 99 lies at 99.5.
  auto ramp = [](double d, double in, double out) { return 255 * std::clamp((out - d) / (out - in), 0.0, 1.0); };
  // The pixel centre (99.5, 49.5) is only about 0.7 from (100, 50), well within the inner radius.
  EXPECT_EQ(at(focus, 99, 49), 255);
  EXPECT_EQ(at(focus, 100 + 14, 49), 255);
  EXPECT_NEAR(at(focus, 122, 49), 128, 1);  // 22.5 from the centre: half-way between 15 and 30
  EXPECT_NEAR(at(focus, 126, 49), ramp(std::hypot(26.5, 0.5), 15, 30), 1);
  // Pixel 130 is sampled at 130.5, which is 30.5 from the centre and so just past the outer radius
  // of 30.
  EXPECT_EQ(at(focus, 100 + 30, 49), 0);
  EXPECT_EQ(at(focus, 0, 0), 0);

  const QImage band = genBlurMask(QSize(200, 100), OptBlurMaskMode::tiltShift, p);
  // The band runs the full width, so the left edge, middle and right edge must agree.
  for (int x : {0, 100, 199}) {
    EXPECT_EQ(at(band, x, 50), 255);
    EXPECT_EQ(at(band, x, 50 + 14), 255);
    // Row 74 is sampled at 74.5, 24.5 below the centre: (35 − 24.5) / 20 = 0.525, or about 134.
    // Row 24 on the other side is 25.5 away, or about 121.
    EXPECT_NEAR(at(band, x, 50 + 24), ramp(24.5, 15, 35), 1);
    EXPECT_NEAR(at(band, x, 50 - 26), ramp(25.5, 15, 35), 1);
    EXPECT_EQ(at(band, x, 50 + 35), 0);
    EXPECT_EQ(at(band, x, 0), 0);
  }
  // Modes without a radial or band shape yield a null image rather than a mask full of one value.
  EXPECT_TRUE(genBlurMask(QSize(200, 100), OptBlurMaskMode::all, p).isNull());
  EXPECT_TRUE(genBlurMask(QSize(200, 100), OptBlurMaskMode::cutout, p).isNull());

  // On a half-size proxy the mask follows the layer geometry.
  const QImage half = genBlurMask(QSize(100, 50), OptBlurMaskMode::focus, p, QSizeF(200, 100));
  // Proxy pixel x is centred at 2x + 1 in layer units, full-size pixel 2x + 1 at 2x + 1.5. The
  // ramp falls by 255 / 15 = 17 per layer pixel, so half a pixel explains up to 8.5 of the 10
  // allowed.
  for (int x = 0; x < 100; x += 7) EXPECT_NEAR(at(half, x, 24), at(focus, 2 * x + 1, 49), 10) << x;
}

TEST(BlurMasks, CompositeThroughMask) {
  const QImage blurred = solidImage(3, 1, {20, 40, 60, 100});
  const QImage sharp = solidImage(3, 1, {200, 100, 0, 255});
  QImage mask(3, 1, QImage::Format_Grayscale8);
  mask.scanLine(0)[0] = 255;
  mask.scanLine(0)[1] = 0;
  mask.scanLine(0)[2] = 128;
  const QImage out = compositeThroughMask(blurred, sharp, mask);
  EXPECT_EQ(pixelAt(out, 0, 0), (Px{200, 100, 0, 255}));
  EXPECT_EQ(pixelAt(out, 1, 0), (Px{20, 40, 60, 100}));
  // A mask of 128 weighs the sharp pixel with 128 / 255 ≈ 0.502. Red is 20 + 180 · 0.502 ≈ 110 and
  // alpha 100 + 155 · 0.502 ≈ 178, so alpha is mixed like the colours.
  EXPECT_EQ(pixelAt(out, 2, 0), (Px{110, 70, 30, 178}));
  EXPECT_THROW(compositeThroughMask(blurred, solidImage(2, 1, {0, 0, 0, 0}), mask), std::logic_error);
}

TEST(BlurMasks, FocusKeepsTheCentreSharp) {
  const QImage src = noiseImage(120, 80);
  BlurParams p = genBlurParams(QSizeF(120, 80));
  p[ParamsMode::classicPower] = 1;
  const QImage out = renderBlur(src, OptBlurMode::classic, OptBlurMaskMode::focus, p);
  const QImage blurred = renderBlurKind(src, OptBlurMode::classic, p);
  // The circle is centred at (60, 40) with radii 12 and 24. Exact equality holds at full and zero
  // mask values, where the result is one of the two inputs without any mixing.
  EXPECT_EQ(pixelAt(out, 60, 40), pixelAt(src, 60, 40));
  EXPECT_EQ(pixelAt(out, 2, 2), pixelAt(blurred, 2, 2));
  EXPECT_TRUE(samePixels(renderBlur(src, OptBlurMode::classic, OptBlurMaskMode::all, p), blurred));

  // Moving the circle moves the sharp area.
  p[ParamsMode::focusX] = 20;
  p[ParamsMode::focusY] = 20;
  const QImage moved = renderBlur(src, OptBlurMode::classic, OptBlurMaskMode::focus, p);
  EXPECT_EQ(pixelAt(moved, 20, 20), pixelAt(src, 20, 20));
  // This pixel is about 94 from the new centre, far beyond the outer radius.
  EXPECT_EQ(pixelAt(moved, 100, 70), pixelAt(blurred, 100, 70));
}

TEST(BlurMasks, CompositeOfTheMaskedAreaMatchesTheFullMask) {
  // A proxy of 90 × 60 for a layer of 300 × 200: lengths in layer pixels, pixels sampled at their centres.
  const QImage sharp = noiseImage(90, 60);
  const QImage blurred = renderBlurKind(sharp, OptBlurMode::classic, genBlurParams(QSizeF(90, 60)));
  const QSizeF layer(300, 200);
  struct Case {
    const char* name;
    OptBlurMaskMode mode;
    std::map<ParamsMode, double> set;
  };
  for (const Case& c : {
           Case{"focus defaults", OptBlurMaskMode::focus, {}},
           Case{"focus off the corner", OptBlurMaskMode::focus, {{ParamsMode::focusX, -20}, {ParamsMode::focusY, 210}}},
           Case{"focus wholly outside", OptBlurMaskMode::focus, {{ParamsMode::focusX, 900}}},
           Case{"focus outer below inner",
                OptBlurMaskMode::focus,
                {{ParamsMode::focusInR, 70}, {ParamsMode::focusOutR, 40}}},
           Case{"focus larger than the layer",
                OptBlurMaskMode::focus,
                {{ParamsMode::focusInR, 500}, {ParamsMode::focusOutR, 900}}},
           Case{"focus zero radii", OptBlurMaskMode::focus, {{ParamsMode::focusInR, 0}, {ParamsMode::focusOutR, 0}}},
           Case{"band defaults", OptBlurMaskMode::tiltShift, {}},
           Case{"band near the top", OptBlurMaskMode::tiltShift, {{ParamsMode::tiltShiftY, 5}}},
           Case{"band outer below inner",
                OptBlurMaskMode::tiltShift,
                {{ParamsMode::tiltShiftInR, 50}, {ParamsMode::tiltShiftOutR, 20}}},
           Case{"band below the layer", OptBlurMaskMode::tiltShift, {{ParamsMode::tiltShiftY, 400}}},
       }) {
    SCOPED_TRACE(c.name);
    BlurParams p = genBlurParams(layer);
    // Overrides the defaults key by key. Keys not listed keep the values for a 300 × 200 layer,
    // such as focus radii of 30 and 60.
    for (const auto& [k, v] : c.set) p[k] = v;
    const QImage fast = compositeBlurMask(blurred, sharp, c.mode, p, layer);
    // Reference path: build the whole mask, then mix every pixel through it.
    const QImage full = compositeThroughMask(blurred, sharp, genBlurMask(sharp.size(), c.mode, p, layer));
    // Both paths must agree bit for bit, with no tolerance, including areas that the mask leaves
    // wholly blurred or wholly sharp.
    EXPECT_TRUE(samePixels(fast, full));
  }
  // Without a mask shape there is nothing to composite, and the null result tells the caller so.
  EXPECT_TRUE(compositeBlurMask(blurred, sharp, OptBlurMaskMode::all, genBlurParams(layer), layer).isNull());
  EXPECT_THROW(compositeBlurMask(blurred, noiseImage(10, 10), OptBlurMaskMode::focus, genBlurParams(layer), layer),
               std::logic_error);
}

TEST(BlurRender, AFullyTransparentLayerStaysTransparent) {
  const QImage clear = solidImage(64, 48, {0, 0, 0, 0});
  BlurParams p = genBlurParams(QSizeF(clear.size()));
  // Full power for each kind, so that none of them takes the shortcut for weak blurs.
  for (ParamsMode key : {ParamsMode::classicPower, ParamsMode::motionPower, ParamsMode::mosaicPower}) p[key] = 1;
  for (OptBlurMode mode : {OptBlurMode::classic, OptBlurMode::motion, OptBlurMode::mosaic}) {
    for (OptBlurMaskMode mask : {OptBlurMaskMode::all, OptBlurMaskMode::focus, OptBlurMaskMode::tiltShift}) {
      SCOPED_TRACE(testing::Message() << int(mode) << " mask " << int(mask));
      EXPECT_TRUE(samePixels(renderBlur(clear, mode, mask, p), clear));
    }
  }
}

TEST(BlurKindCache, RebuildsOnlyForItsOwnInputs) {
  QImage src = noiseImage(60, 40);
  BlurParams p = genBlurParams(QSizeF(src.size()));
  BlurKindCache cache;
  // cacheKey identifies the contents of a QImage: a rebuilt picture gets a new key, while a reused
  // one keeps it. Keeping the number rather than the reference lets it be compared after later
  // calls.
  const qint64 first = cache.blurred(src, OptBlurMode::motion, p).cacheKey();
  EXPECT_TRUE(samePixels(cache.blurred(src, OptBlurMode::motion, p), renderBlurKind(src, OptBlurMode::motion, p)));
  // Geometry and the powers of other kinds do not touch the motion picture.
  p[ParamsMode::focusX] += 10;
  p[ParamsMode::tiltShiftOutR] *= 2;
  p[ParamsMode::classicPower] = 0.9;
  // An equal key shows that the cached picture was reused, not merely rebuilt with the same
  // pixels.
  EXPECT_EQ(cache.blurred(src, OptBlurMode::motion, p).cacheKey(), first);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  OptBlurMode mode = OptBlurMode::motion;
  QSizeF layer;
  // The steps build on each other, so their order matters. The classic power is an input only once
  // the kind has been switched to classic. Writing through scanLine gives src a new cacheKey,
  // which marks its pixels as changed.
  const std::vector<Change> changes = {
      {"angle", [&] { p[ParamsMode::motionAngle] = 0.7; }},
      {"power", [&] { p[ParamsMode::motionPower] = 0.5; }},
      {"kind", [&] { mode = OptBlurMode::classic; }},
      {"classic power", [&] { p[ParamsMode::classicPower] = 0.4; }},
      {"layer size", [&] { layer = QSizeF(120, 80); }},
      {"pixels", [&] { src.scanLine(3)[5] ^= 0x55; }},
  };
  qint64 last = first;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply();
    const QImage& out = cache.blurred(src, mode, p, layer);
    // Each change must replace the picture from the step before. The next check compares it with a
    // fresh render, so a rebuild from stale inputs would fail too.
    EXPECT_NE(out.cacheKey(), last);
    EXPECT_TRUE(samePixels(out, renderBlurKind(src, mode, p, layer)));
    last = out.cacheKey();
  }
}

}  // namespace
