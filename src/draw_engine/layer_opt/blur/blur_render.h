#pragma once
// Pixel work of the blur operation: classic, motion and mosaic blur of premultiplied images, the focus-circle
// and tilt-shift masks, and compositing of the sharp image over the blurred one through a mask.
// Every image here shows a whole layer: either the layer's own image or a smaller proxy of it; lengths and
// positions in the parameters are layer pixels and are scaled to the image given.
// Pure functions: any thread. BlurKindCache: one owner thread.

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <array>
#include <span>
#include <vector>

#include "draw_engine/layer_opt/utils/opt_param.h"

// The blur kind; the first value is not used.
enum class OptBlurMode { none, classic, motion, mosaic };
// Where the blur shows; the first value is not used.
enum class OptBlurMaskMode { none, all, focus, tiltShift, cutout };
// The blur's parameters, each written once here: name, minimum, maximum, default. The powers and the angle
// (× π) are the header's sliders; the geometry is in layer pixels, placed from the layer's size by
// genBlurParams. The key enum, the table, the members of BlurParams and its key list follow this order.
#define TENVO_BLUR_PARAMS(X)                \
  X(classicPower, 0, 1, 0.3)                \
  X(motionPower, 0, 1, 0.3)                 \
  X(motionAngle, 0, 1, 0.3)                 \
  X(mosaicPower, 0, 1, 0.3)                 \
  X(focusInR, 0, kUnbounded, 0)             \
  X(focusOutR, 0, kUnbounded, 0)            \
  X(focusX, -kUnbounded, kUnbounded, 0)     \
  X(focusY, -kUnbounded, kUnbounded, 0)     \
  X(tiltShiftInR, 0, kUnbounded, 0)         \
  X(tiltShiftOutR, 0, kUnbounded, 0)        \
  X(tiltShiftX, -kUnbounded, kUnbounded, 0) \
  X(tiltShiftY, -kUnbounded, kUnbounded, 0) \
  X(tiltShiftAngle, 0, 0, 0)

// Keys of the blur parameters; `none` is never a key.
enum class ParamsMode {
  none,
#define TENVO_BLUR_KEY(name, ...) name,
  TENVO_BLUR_PARAMS(TENVO_BLUR_KEY)
#undef TENVO_BLUR_KEY
};

// The table, in ParamsMode order from classicPower.
inline constexpr std::array kBlurParams = {
#define TENVO_BLUR_ROW(name, minimum, maximum, defaultValue) OptParam{#name, minimum, maximum, defaultValue, 0},
    TENVO_BLUR_PARAMS(TENVO_BLUR_ROW)
#undef TENVO_BLUR_ROW
};
// The row of a key; std::out_of_range for none.
const OptParam& blurParamOf(ParamsMode key);

struct BlurParams {
#define TENVO_BLUR_MEMBER(name, minimum, maximum, defaultValue) double name = defaultValue;
  TENVO_BLUR_PARAMS(TENVO_BLUR_MEMBER)
#undef TENVO_BLUR_MEMBER

  // Every key, in table order.
  static constexpr std::array keys = {
#define TENVO_BLUR_KEY(name, ...) ParamsMode::name,
      TENVO_BLUR_PARAMS(TENVO_BLUR_KEY)
#undef TENVO_BLUR_KEY
  };

  // Keyed access, for the sliders; std::out_of_range for none.
  static double BlurParams::*memberOf(ParamsMode key);
  double& operator[](ParamsMode key) { return this->*memberOf(key); }
  double& at(ParamsMode key) { return this->*memberOf(key); }
  double at(ParamsMode key) const { return this->*memberOf(key); }
  // Stores a value clamped to its key's row.
  void set(ParamsMode key, double value);
  // Whether every value is where `other` has it, as the table compares them.
  bool sameAs(const BlurParams& other) const;
  bool operator==(const BlurParams& other) const = default;
};

// The keys of a blur kind's own parameters, its power first: a power for classic and mosaic, a power and an
// angle for motion; none for none.
std::span<const ParamsMode> blurKindKeys(OptBlurMode mode);

// A power at or below this draws the image unblurred.
inline constexpr double kMinBlurPower = 0.01;

// The starting parameters for a layer of the given size: the powers and the motion angle at 0.3, the focus
// circle and the tilt-shift band centred.
BlurParams genBlurParams(QSizeF layerSize);

// Gaussian sigma in layer pixels: 0.02 × the longer side × power.
double blurSigmaOf(double power, QSizeF layerSize);
// The motion direction in radians: value × π; streaks run along (cos a, −sin a) with y downwards.
double motionAngleOf(double value);
// Mosaic cells across the longer side: 128 at power 0, 10 at power 1.
double mosaicCellCountOf(double power);

// Gaussian blur with replicated edges; sigmas in pixels of this image. Large sigmas blur a smaller copy.
QImage gaussianBlur(const QImage& image, double sigmaX, double sigmaY);
// Gaussian blur along one direction (cos angle, −sin angle), with replicated edges.
QImage motionBlur(const QImage& image, double sigma, double angle);

// The picture of a blur kind with its power (and angle) from params. layerSize: the layer that the image shows
// (empty: the image's own size). A power at or below kMinBlurPower returns the image itself.
QImage renderBlurKind(const QImage& image, OptBlurMode mode, const BlurParams& params, QSizeF layerSize = {});

// The sharpness of the focus mask at a layer point: 1 within inR of the centre, falling linearly to 0 at outR.
// An outer radius below the inner one keeps the disc sharp out to outR, with a hard edge.
float focusMaskValue(QPointF layerPoint, QPointF centre, double inR, double outR);
// The sharpness of the tilt-shift band at a layer row: 1 within inR of centreY, falling linearly to 0 at outR.
float tiltShiftMaskValue(double layerY, double centreY, double inR, double outR);

// The mask of the focus or tilt-shift mode as a Grayscale8 image of imageSize, 255 where the image stays sharp,
// sampled at pixel centres; a null image for the modes without a geometric mask (all, cutout).
QImage genBlurMask(QSize imageSize, OptBlurMaskMode mode, const BlurParams& params, QSizeF layerSize = {});

// sharp × m + blurred × (1 − m) per premultiplied channel, m = mask / 255. All three of the same size.
QImage compositeThroughMask(const QImage& blurred, const QImage& sharp, const QImage& mask);

// compositeThroughMask(blurred, sharp, genBlurMask(...)) to the byte, without the mask image: only the rows and
// columns the mask reaches are worked, the rest is the blurred picture. A null image for the other modes.
QImage compositeBlurMask(const QImage& blurred, const QImage& sharp, OptBlurMaskMode mode, const BlurParams& params,
                         QSizeF layerSize = {});

// The blurred picture with its focus or tilt-shift mask applied (the cut-out mask is drawn by the mask editor).
QImage renderBlur(const QImage& image, OptBlurMode mode, OptBlurMaskMode maskMode, const BlurParams& params,
                  QSizeF layerSize = {});

// The last picture of renderBlurKind, rebuilt only when the image, the layer size, the kind or that kind's own
// parameters change: moving the focus circle or the band then only recomposites.
class BlurKindCache {
 public:
  const QImage& blurred(const QImage& image, OptBlurMode mode, const BlurParams& params, QSizeF layerSize = {});
  void clear();

 private:
  qint64 imageKey_ = 0;
  QSize imageSize_;
  QSizeF layerSize_;
  OptBlurMode mode_ = OptBlurMode::none;
  std::vector<double> inputs_;
  QImage blurred_;
};
