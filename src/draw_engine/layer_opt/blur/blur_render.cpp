/*
 * Blurs a picture and lays the sharp one back over it through a focus circle or a tilt-shift band.
 * In renderBlur, renderBlurKind first turns the parameters into sigmas or a cell count for the
 * image at hand, then compositeBlurMask blends the sharp rows in, with mask values from
 * focusMaskValue or tiltShiftMaskValue. genBlurMask and compositeThroughMask take the same route
 * through an explicit mask image. Gaussian and motion blurs both end in gaussianDirect, with large
 * sigmas handled on a shrunk copy that is enlarged again. BlurKindCache keeps the last blurred
 * picture, so that a change of mask geometry needs only the compositing step.
 */
#include "draw_engine/layer_opt/blur/blur_render.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/layer_opt/kernels/pixelate_avg.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "threads/parallel_for.h"

namespace {

// Sigmas up to this are blurred directly; larger ones on a copy shrunk so that about kSmallSigma remains.
constexpr double kDirectSigma = 4.0;
constexpr double kSmallSigma = 3.0;
// Variance that an area shrink (1/12) and a linear enlargement (1/6) add, in pixels of the shrunk copy.
constexpr double kResampleVariance = 0.25;

// Reaches three sigmas to each side of the centre and is always odd, as OpenCV requires: sigma 4
// gives 2 × 12 + 1 = 25. A sigma of 0 gives 1, which leaves that axis unblurred.
int kernelSize(double sigma) { return sigma > 0 ? 2 * static_cast<int>(std::ceil(3 * sigma)) + 1 : 1; }

void gaussianDirect(const cv::Mat& in, cv::Mat& out, double sx, double sy) {
  const int kx = kernelSize(sx), ky = kernelSize(sy);
  if (kx == 1 && ky == 1) {
    in.copyTo(out);
    return;
  }
  // OpenCV picks a sigma of its own when given 0, so an axis without blur gets a tiny explicit
  // value beside its kernel length of 1.
  cv::GaussianBlur(in, out, cv::Size(kx, ky), std::max(sx, 1e-3), std::max(sy, 1e-3), cv::BORDER_REPLICATE);
}

// The size of a shrunk copy along one side, and the shrink factor that it gives.
int shrunkLength(int length, double sigma) {
  if (sigma <= kDirectSigma) return length;
  // A length of 1000 with sigma 12 shrinks by 12 / 3 = 4 to 250. The lower bound of 1 keeps a thin
  // image from vanishing.
  return std::max(1, static_cast<int>(std::lround(length / (sigma / kSmallSigma))));
}

// Variances of successive blurs add up, so what the resampling contributes is taken off the
// target. Sigma 12 at factor 4 leaves sqrt(9 - 0.25), about 2.96, to blur on the small copy.
double residualSigma(double sigma, double factor) {
  if (factor <= 1) return sigma;
  return std::sqrt(std::max(sigma * sigma / (factor * factor) - kResampleVariance, 0.0));
}

// The image shrunk by area averaging, with a one-pixel ring of its real edge pixels (shrunk along the edge)
// around it, so that the blur's edge replication repeats the image's edges, not an average of its outer cells.
cv::Mat shrinkWithEdgeRing(const cv::Mat& in, int sw, int sh) {
  cv::Mat ring(sh + 2, sw + 2, in.type());
  cv::Mat inner = ring(cv::Rect(1, 1, sw, sh));
  // inner is a view into ring that already has the requested size and type, so OpenCV writes
  // through it instead of allocating. The strips below rely on the same behaviour.
  cv::resize(in, inner, inner.size(), 0, 0, cv::INTER_AREA);
  auto shrinkInto = [](const cv::Mat& strip, cv::Mat dst) { cv::resize(strip, dst, dst.size(), 0, 0, cv::INTER_AREA); };
  shrinkInto(in.col(0), ring(cv::Rect(0, 1, 1, sh)));
  shrinkInto(in.col(in.cols - 1), ring(cv::Rect(sw + 1, 1, 1, sh)));
  shrinkInto(in.row(0), ring(cv::Rect(1, 0, sw, 1)));
  shrinkInto(in.row(in.rows - 1), ring(cv::Rect(1, sh + 1, sw, 1)));
  // The corners belong to no strip, so each takes the image's own corner pixel.
  in(cv::Rect(0, 0, 1, 1)).copyTo(ring(cv::Rect(0, 0, 1, 1)));
  in(cv::Rect(in.cols - 1, 0, 1, 1)).copyTo(ring(cv::Rect(sw + 1, 0, 1, 1)));
  in(cv::Rect(0, in.rows - 1, 1, 1)).copyTo(ring(cv::Rect(0, sh + 1, 1, 1)));
  in(cv::Rect(in.cols - 1, in.rows - 1, 1, 1)).copyTo(ring(cv::Rect(sw + 1, sh + 1, 1, 1)));
  return ring;
}

void gaussianMat(const cv::Mat& in, cv::Mat& out, double sx, double sy) {
  // The axes shrink independently, so a blur that is strong along x only keeps the full height.
  const int sw = shrunkLength(in.cols, sx), sh = shrunkLength(in.rows, sy);
  if (sw == in.cols && sh == in.rows) {
    gaussianDirect(in, out, sx, sy);
    return;
  }
  // These are the real ratios after rounding to whole pixels. Both the remaining sigma and the way
  // back use them, which keeps the result aligned with the input.
  const double fx = double(in.cols) / sw, fy = double(in.rows) / sh;
  const cv::Mat small = shrinkWithEdgeRing(in, sw, sh);
  cv::Mat blurred;
  gaussianDirect(small, blurred, residualSigma(sx, fx), residualSigma(sy, fy));
  // Enlarge straight into the output: output pixel x samples the ring image at (x + 0.5) / fx − 0.5 + 1.
  const cv::Matx23d toSmall(1 / fx, 0, 0.5 / fx + 0.5, 0, 1 / fy, 0.5 / fy + 0.5);
  // out must already have the input's size and type: it views the caller's image, and a
  // reallocation would leave that image unfilled. At fx = 4, output pixel 0 samples ring position
  // 0.125 + 0.5 = 0.625.
  cv::warpAffine(blurred, out, toSmall, in.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

bool validLayerSize(QSizeF s) { return finitePositive(s.width()) && finitePositive(s.height()); }

// Scale from layer pixels to pixels of an image of the given size.
QPointF layerToImageScale(QSize image, QSizeF layer) {
  // A layer size that is empty, negative or not finite would give a useless quotient, so lengths
  // then count as image pixels.
  if (!validLayerSize(layer)) return {1, 1};
  return {image.width() / layer.width(), image.height() / layer.height()};
}

// Linear gradient value at t with colour stops (position, alpha), positions ascending, clamped beyond the ends.
float gradientAt(double t, const double* stops, const float* alphas, int n) {
  // Written as a negation so that a NaN position also takes the first alpha.
  if (!(t > stops[0])) return alphas[0];
  for (int i = 1; i < n; ++i) {
    if (t < stops[i]) {
      const double span = stops[i] - stops[i - 1];
      // t is at least stops[i - 1] here, so two equal stops are passed over and produce a jump.
      // With stops 1, 1 and alphas 1, 0, t = 1 yields 1 and anything above yields 0.
      const double f = span > 0 ? (t - stops[i - 1]) / span : 1.0;
      return static_cast<float>(alphas[i - 1] + (alphas[i] - alphas[i - 1]) * f);
    }
  }
  return alphas[n - 1];
}

// Adding 0.5 before the cut rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
uchar maskByte(float m) { return static_cast<uchar>(std::clamp(m, 0.f, 1.f) * 255.f + 0.5f); }

}  // namespace

const OptParam& blurParamOf(ParamsMode key) {
  if (key == ParamsMode::none) throw std::out_of_range("none is not a blur parameter");
  // The enum starts with none at 0 and the table with classicPower, hence the shift by one.
  return kBlurParams.at(static_cast<size_t>(key) - 1);
}

double BlurParams::*BlurParams::memberOf(ParamsMode key) {
  switch (key) {
// One case per row of TENVO_BLUR_PARAMS, so a parameter added to that list is reachable by key
// without touching this switch.
#define TENVO_BLUR_CASE(name, ...) \
  case ParamsMode::name:           \
    return &BlurParams::name;
    TENVO_BLUR_PARAMS(TENVO_BLUR_CASE)
#undef TENVO_BLUR_CASE
    case ParamsMode::none:
      break;
  }
  throw std::out_of_range("none is not a blur parameter");
}

void BlurParams::set(ParamsMode key, double value) { (*this)[key] = blurParamOf(key).clamp(value); }

// Looser or stricter comparison is left to each row's `unchanged`, whereas the defaulted
// operator== compares the doubles directly.
bool BlurParams::sameAs(const BlurParams& other) const {
  for (ParamsMode key : keys)
    if (!blurParamOf(key).unchanged(at(key), other.at(key))) return false;
  return true;
}

BlurParams genBlurParams(QSizeF layerSize) {
  // Radii follow the shorter side, and the division by 2 turns a share of that side into a radius.
  // A 400 × 200 layer gets focus radii 30 and 60, band half-heights 30 and 70, and the centre
  // (200, 100).
  const double w = layerSize.width(), h = layerSize.height(), m = std::min(w, h);
  BlurParams p;
  p.focusInR = m * 0.3 / 2;
  p.focusOutR = m * 0.6 / 2;
  p.focusX = w / 2;
  p.focusY = h / 2;
  p.tiltShiftInR = m * 0.3 / 2;
  p.tiltShiftOutR = m * 0.7 / 2;
  p.tiltShiftX = w / 2;
  p.tiltShiftY = h / 2;
  p.tiltShiftAngle = 0;
  return p;
}

double blurSigmaOf(double power, QSizeF layerSize) {
  // A 1000 × 500 layer at power 0.3 gives 0.02 × 1000 × 0.3 = 6.
  return 0.02 * std::max(layerSize.width(), layerSize.height()) * power;
}

double motionAngleOf(double value) { return value * std::numbers::pi; }

double mosaicCellCountOf(double power) { return (1 - power) * 118 + 10; }

QImage gaussianBlur(const QImage& image, double sigmaX, double sigmaY) {
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return {};
  // A sigma that is zero, negative or not finite switches off its axis only; the other axis is
  // still blurred.
  sigmaX = finitePositive(sigmaX) ? sigmaX : 0;
  sigmaY = finitePositive(sigmaY) ? sigmaY : 0;
  if (sigmaX == 0 && sigmaY == 0) return src;
  QImage dst = newPremultipliedRgba(src.width(), src.height());
  // out views dst's pixels, so the blur lands directly in the image that is returned.
  cv::Mat out = matOf(dst);
  gaussianMat(constMatOf(src), out, sigmaX, sigmaY);
  return dst;
}

QImage motionBlur(const QImage& image, double sigma, double angle) {
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return {};
  if (!finitePositive(sigma) || !std::isfinite(angle)) return src;
  const double c = std::cos(angle), s = std::sin(angle);
  // Along an image axis the rows or columns can be blurred as they are, which avoids the softening
  // of two rotations. Angles 0 and π both take this path.
  if (std::abs(s) < 1e-9) return gaussianBlur(src, sigma, 0);
  if (std::abs(c) < 1e-9) return gaussianBlur(src, 0, sigma);

  const cv::Mat in = constMatOf(src);
  // A maps the streak direction u = (c, −s) onto the x axis; rows of the turned copy run along u.
  const double a00 = c, a01 = -s, a10 = s, a11 = c;
  const double w1 = in.cols - 1, h1 = in.rows - 1;
  // The corner (0, 0) maps to itself under the rotation, so the bounds start at 0 and only three
  // corners need turning.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const auto& [px, py] : {std::pair{w1, 0.0}, {0.0, h1}, {w1, h1}}) {
    const double qx = a00 * px + a01 * py, qy = a10 * px + a11 * py;
    minX = std::min(minX, qx), maxX = std::max(maxX, qx);
    minY = std::min(minY, qy), maxY = std::max(maxY, qy);
  }
  // One pixel of margin keeps the linear sampling of the way back inside the turned copy.
  const double tx = 1 - minX, ty = 1 - minY;
  // Large sigmas blur the rows on a copy shrunk along x by a whole factor (the fast area path), so the turned
  // copy's width is a multiple of it; the way back enlarges it again.
  const int shrink = sigma > kDirectSigma ? std::max(1, static_cast<int>(std::floor(sigma / kSmallSigma))) : 1;
  int turnedWidth = static_cast<int>(std::ceil(maxX - minX)) + 3;
  // Rounds up to a multiple of shrink by integer division: a width of 1003 with shrink 4 becomes
  // 1006 / 4 × 4 = 1004. Without this the real shrink ratio would differ from the factor used on
  // the way back.
  turnedWidth = (turnedWidth + shrink - 1) / shrink * shrink;
  // An extent of n needs n + 1 pixels to include both ends, and two more form the margins.
  const cv::Size turnedSize(turnedWidth, static_cast<int>(std::ceil(maxY - minY)) + 3);
  const cv::Matx23d toTurned(a00, a01, tx, a10, a11, ty);
  cv::Mat turned;
  // toTurned maps source to destination, so the inverse-map flag is left out here, unlike in the
  // second warp. Replicated edges fill the triangles around the turned picture, so the blur does
  // not draw transparency in from them.
  cv::warpAffine(in, turned, toTurned, turnedSize, cv::INTER_LINEAR, cv::BORDER_REPLICATE);

  const int sw = turned.cols / shrink;
  const double factor = shrink;
  cv::Mat rows;
  if (shrink > 1) {
    cv::Mat small;
    // Only x shrinks; the rows stay separate, because the blur must not spread across the streak
    // direction.
    cv::resize(turned, small, cv::Size(sw, turned.rows), 0, 0, cv::INTER_AREA);
    // Gives up the large copy before the blur allocates its own result, which lowers peak memory.
    turned.release();
    gaussianDirect(small, rows, residualSigma(sigma, factor), 0);
  } else {
    gaussianDirect(turned, rows, sigma, 0);
  }

  // Output pixel p samples the blurred rows at toTurned·p, x scaled into the shrunk copy.
  const cv::Matx23d back(a00 / factor, a01 / factor, (tx + 0.5) / factor - 0.5, a10, a11, ty);
  QImage dst = newPremultipliedRgba(src.width(), src.height());
  cv::Mat out = matOf(dst);
  // back already leads from output pixels to the blurred rows, as the inverse-map flag states. At
  // factor 4, turned position x = 10 is read at 10.5 / 4 - 0.5 = 2.125.
  cv::warpAffine(rows, out, back, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return dst;
}

std::span<const ParamsMode> blurKindKeys(OptBlurMode mode) {
  // The arrays are static because the returned span only points at them and must stay valid after
  // the call.
  static constexpr ParamsMode kClassic[] = {ParamsMode::classicPower};
  static constexpr ParamsMode kMotion[] = {ParamsMode::motionPower, ParamsMode::motionAngle};
  static constexpr ParamsMode kMosaic[] = {ParamsMode::mosaicPower};
  switch (mode) {
    case OptBlurMode::classic:
      return kClassic;
    case OptBlurMode::motion:
      return kMotion;
    case OptBlurMode::mosaic:
      return kMosaic;
    case OptBlurMode::none:
      break;
  }
  return {};
}

QImage renderBlurKind(const QImage& image, OptBlurMode mode, const BlurParams& params, QSizeF layerSize) {
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return {};
  if (!validLayerSize(layerSize)) layerSize = QSizeF(src.size());
  const QPointF scale = layerToImageScale(src.size(), layerSize);
  switch (mode) {
    case OptBlurMode::classic: {
      const double p = params.classicPower;
      // The negated test also sends a NaN power to the unblurred result.
      if (!(p > kMinBlurPower)) return src;
      const double sigma = blurSigmaOf(p, layerSize);
      // Sigma is in layer pixels, so each axis has its own scale. A 1000 × 500 layer shown at 500
      // × 250 with sigma 6 is blurred with 3 both ways, and a proxy looks like the full picture.
      return gaussianBlur(src, sigma * scale.x(), sigma * scale.y());
    }
    case OptBlurMode::motion: {
      const double p = params.motionPower;
      if (!(p > kMinBlurPower)) return src;
      // Motion blur takes a single sigma for any direction, so the two scales are averaged.
      const double sigma = blurSigmaOf(p, layerSize) * (scale.x() + scale.y()) / 2;
      return motionBlur(src, sigma, motionAngleOf(params.motionAngle));
    }
    case OptBlurMode::mosaic:
      // A number of cells does not depend on the image's resolution, so no scale is applied.
      return pixelateAvg(src, mosaicCellCountOf(params.mosaicPower));
    case OptBlurMode::none:
      break;
  }
  return src;
}

float focusMaskValue(QPointF layerPoint, QPointF centre, double inR, double outR) {
  // With no outer radius, or a NaN one, nothing is kept sharp.
  if (!(outR > 0)) return 0;
  const double d = std::hypot(layerPoint.x() - centre.x(), layerPoint.y() - centre.y());
  // Distances are measured as shares of outR. For radii 30 and 60 the stops are 0.5 and 1, and a
  // point 45 away has t = 0.75 and a value of 0.5.
  const double stops[2] = {std::clamp(inR / outR, 0.0, 1.0), 1.0};
  const float alphas[2] = {1, 0};
  return gradientAt(d / outR, stops, alphas, 2);
}

float tiltShiftMaskValue(double layerY, double centreY, double inR, double outR) {
  if (!(outR > 0)) return 0;
  inR = std::max(inR, 0.0);
  const double s1 = std::clamp((outR - inR) / (2 * outR), 0.0, 1.0);
  // s1 as the lower bound keeps the stops ascending, which gradientAt needs.
  const double s2 = std::clamp((outR + inR) / (2 * outR), s1, 1.0);
  const double stops[4] = {0, s1, s2, 1};
  const float alphas[4] = {0, 1, 1, 0};
  // t runs from 0 at the band's upper edge to 1 at its lower edge. With centre 100 and
  // half-heights 30 and 70, row 50 has t = 20 / 140, halfway to s1 = 40 / 140, so its value is
  // 0.5.
  const double t = (layerY - (centreY - outR)) / (2 * outR);
  // Beyond the ends the gradient is clamped to its end alphas, which are 0.
  if (t < 0 || t > 1) return 0;
  return gradientAt(t, stops, alphas, 4);
}

QImage genBlurMask(QSize imageSize, OptBlurMaskMode mode, const BlurParams& params, QSizeF layerSize) {
  if (imageSize.isEmpty() || (mode != OptBlurMaskMode::focus && mode != OptBlurMaskMode::tiltShift)) return {};
  if (!validLayerSize(layerSize)) layerSize = QSizeF(imageSize);
  const double sx = layerSize.width() / imageSize.width(), sy = layerSize.height() / imageSize.height();
  QImage mask(imageSize, QImage::Format_Grayscale8);
  if (mask.isNull()) throw std::runtime_error("out of memory for an image");
  // Fetched once before the parallel loop, because non-const access may detach a QImage. The
  // workers then write separate rows through the plain pointer.
  uchar* bits = mask.bits();
  const qsizetype stride = mask.bytesPerLine();
  const int w = imageSize.width();

  if (mode == OptBlurMaskMode::tiltShift) {
    const double cy = params.tiltShiftY, inR = params.tiltShiftInR, outR = params.tiltShiftOutR;
    for (int y = 0; y < imageSize.height(); ++y) {
      // The band's value depends on the row alone, so one byte fills the whole row.
      std::memset(bits + y * stride, maskByte(tiltShiftMaskValue((y + 0.5) * sy, cy, inR, outR)),
                  static_cast<size_t>(w));
    }
    return mask;
  }
  const QPointF centre(params.focusX, params.focusY);
  const double inR = params.focusInR, outR = params.focusOutR;
  tenvo::parallelFor(cv::Range(0, imageSize.height()), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      uchar* row = bits + y * stride;
      const double ly = (y + 0.5) * sy;
      for (int x = 0; x < w; ++x) row[x] = maskByte(focusMaskValue(QPointF((x + 0.5) * sx, ly), centre, inR, outR));
    }
  });
  return mask;
}

QImage compositeThroughMask(const QImage& blurred, const QImage& sharp, const QImage& mask) {
  const QImage b = toPremultipliedRgba(blurred), s = toPremultipliedRgba(sharp);
  // Tested before the null check, so a null picture paired with a real one throws instead of
  // yielding an empty result.
  if (b.size() != s.size() || mask.size() != b.size()) throw std::logic_error("mask and images differ in size");
  if (b.isNull()) return {};
  const QImage m = (mask.format() == QImage::Format_Grayscale8 || mask.format() == QImage::Format_Alpha8)
                       ? mask
                       : mask.convertToFormat(QImage::Format_Grayscale8);
  QImage dst = newPremultipliedRgba(b.width(), b.height());
  uchar* dstBits = dst.bits();
  const qsizetype dstStride = dst.bytesPerLine();
  const int w = b.width();
  tenvo::parallelFor(cv::Range(0, b.height()), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* pb = b.constScanLine(y);
      const uchar* ps = s.constScanLine(y);
      const uchar* pm = m.constScanLine(y);
      uchar* pd = dstBits + y * dstStride;
      for (int x = 0; x < w; ++x) {
        const unsigned k = pm[x], ik = 255 - k;
        for (int c = 0; c < 4; ++c) {
          const int i = x * 4 + c;
          // The 127 rounds to the nearest value. For sharp 200, blurred 100 and k = 128, (25600 +
          // 12700 + 127) / 255 gives 150.
          pd[i] = static_cast<uchar>((ps[i] * k + pb[i] * ik + 127) / 255);
        }
      }
    }
  });
  return dst;
}

namespace {

// Blends one row span [x0, x1) of sharp over the blurred copy in dst with mask bytes from maskAt(x).
template <typename MaskAt>
void blendSpan(const uchar* ps, uchar* pd, int x0, int x1, MaskAt maskAt) {
  for (int x = x0; x < x1; ++x) {
    const unsigned k = maskAt(x);
    // pd already holds the blurred pixel, so 0 needs no work and 255 is a plain copy. Both
    // shortcuts give exactly what the blend formula would.
    if (k == 0) continue;
    const int i = x * 4;
    if (k == 255) {
      std::memcpy(pd + i, ps + i, 4);
      continue;
    }
    const unsigned ik = 255 - k;
    for (int c = 0; c < 4; ++c) pd[i + c] = static_cast<uchar>((ps[i + c] * k + pd[i + c] * ik + 127) / 255);
  }
}

}  // namespace

QImage compositeBlurMask(const QImage& blurredIn, const QImage& sharpIn, OptBlurMaskMode mode, const BlurParams& params,
                         QSizeF layerSize) {
  if (mode != OptBlurMaskMode::focus && mode != OptBlurMaskMode::tiltShift) return {};
  const QImage b = toPremultipliedRgba(blurredIn), s = toPremultipliedRgba(sharpIn);
  if (b.size() != s.size()) throw std::logic_error("mask and images differ in size");
  if (b.isNull()) return {};
  const QSize size = b.size();
  if (!validLayerSize(layerSize)) layerSize = QSizeF(size);
  const double sx = layerSize.width() / size.width(), sy = layerSize.height() / size.height();
  // A deep copy, since the sharp pixels are blended in place and b may share its data with the
  // caller's image.
  QImage dst = b.copy();
  if (dst.isNull()) throw std::runtime_error("out of memory for an image");
  uchar* dstBits = dst.bits();
  const qsizetype dstStride = dst.bytesPerLine();
  const int w = size.width(), h = size.height();
  // Pixel centres in layer units: (i + 0.5) × scale; the range of pixels whose centre lies in [lo, hi].
  auto span = [](double lo, double hi, double scale, int n) {
    // The extra pixels at each end absorb rounding in the division; they cost little, as their
    // mask comes out 0. For 30 to 170 at scale 1 the half-open range is 28 to 172.
    const double a = std::floor(lo / scale - 0.5) - 1, z = std::ceil(hi / scale - 0.5) + 2;
    // Clamping happens while the value is still a double, because converting a huge one to int
    // would be undefined.
    return std::pair<int, int>(static_cast<int>(std::clamp(a, 0.0, double(n))),
                               static_cast<int>(std::clamp(z, 0.0, double(n))));
  };

  if (mode == OptBlurMaskMode::tiltShift) {
    const double cy = params.tiltShiftY, inR = params.tiltShiftInR, outR = params.tiltShiftOutR;
    // The mask would be 0 everywhere in these cases, so the blurred copy is already the result.
    if (!(outR > 0) || !std::isfinite(cy)) return dst;
    const auto [y0, y1] = span(cy - outR, cy + outR, sy, h);
    tenvo::parallelFor(cv::Range(y0, std::max(y0, y1)), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        const unsigned k = maskByte(tiltShiftMaskValue((y + 0.5) * sy, cy, inR, outR));
        blendSpan(s.constScanLine(y), dstBits + y * dstStride, 0, w, [k](int) { return k; });
      }
    });
    return dst;
  }

  const QPointF centre(params.focusX, params.focusY);
  const double inR = params.focusInR, outR = params.focusOutR;
  if (!(outR > 0) || !std::isfinite(centre.x()) || !std::isfinite(centre.y())) return dst;
  const auto [y0, y1] = span(centre.y() - outR, centre.y() + outR, sy, h);
  const auto [x0, x1] = span(centre.x() - outR, centre.x() + outR, sx, w);
  // Well inside the sharp disc the mask is 255, well outside the outer circle 0; between, the exact value.
  const double sure = std::min(std::max(inR, 0.0), outR) * (1 - 1e-9), sure2 = sure * sure;
  // Squared distances settle most clear cases without a root. The tiny margins on both limits send
  // points near an edge through focusMaskValue, so the bytes agree with genBlurMask.
  const double none = outR * (1 + 1e-9), none2 = none * none;
  tenvo::parallelFor(cv::Range(y0, std::max(y0, y1)), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const double ly = (y + 0.5) * sy, dy = ly - centre.y();
      blendSpan(s.constScanLine(y), dstBits + y * dstStride, x0, x1, [&](int x) -> unsigned {
        const double lx = (x + 0.5) * sx, dx = lx - centre.x(), d2 = dx * dx + dy * dy;
        if (d2 < sure2) return 255;
        if (d2 > none2) return 0;
        return maskByte(focusMaskValue(QPointF(lx, ly), centre, inR, outR));
      });
    }
  });
  return dst;
}

QImage renderBlur(const QImage& image, OptBlurMode mode, OptBlurMaskMode maskMode, const BlurParams& params,
                  QSizeF layerSize) {
  const QImage src = toPremultipliedRgba(image);
  QImage blurred = renderBlurKind(src, mode, params, layerSize);
  // Equal pixel pointers mean that the blurred picture is src itself, so compositing could not
  // change anything.
  if ((maskMode != OptBlurMaskMode::focus && maskMode != OptBlurMaskMode::tiltShift) ||
      blurred.constBits() == src.constBits())
    return blurred;
  return compositeBlurMask(blurred, src, maskMode, params, layerSize);
}

namespace {

// The parameters that the picture of a blur kind depends on.
std::vector<double> kindInputs(OptBlurMode mode, const BlurParams& params) {
  std::vector<double> inputs;
  for (const ParamsMode key : blurKindKeys(mode)) inputs.push_back(params.at(key));
  return inputs;
}

}  // namespace

// The reference points at the cache's own picture, which the next rebuild or clear() replaces; a
// caller that needs it longer must copy the QImage.
const QImage& BlurKindCache::blurred(const QImage& image, OptBlurMode mode, const BlurParams& params,
                                     QSizeF layerSize) {
  std::vector<double> inputs = kindInputs(mode, params);
  // Compared bit for bit, so a NaN input never matches and simply rebuilds.
  const bool same = !blurred_.isNull() && image.cacheKey() == imageKey_ && image.size() == imageSize_ &&
                    layerSize == layerSize_ && mode == mode_ && inputs == inputs_;
  if (!same) {
    // Rendered before the keys are updated, so if it throws, the old picture and its keys still
    // belong together.
    blurred_ = renderBlurKind(image, mode, params, layerSize);
    imageKey_ = image.cacheKey();
    imageSize_ = image.size();
    layerSize_ = layerSize;
    mode_ = mode;
    inputs_ = std::move(inputs);
  }
  return blurred_;
}

void BlurKindCache::clear() {
  // A null picture alone forces the next call to rebuild; the other fields return to their initial
  // values.
  blurred_ = QImage();
  imageKey_ = 0;
  imageSize_ = QSize();
  layerSize_ = QSizeF();
  mode_ = OptBlurMode::none;
  inputs_.clear();
}
