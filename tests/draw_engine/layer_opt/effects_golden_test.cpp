// Each effect's output on one small picture at named parameter sets, against a stored picture: a change that
// moves pixels anywhere shows here, beside the formula checks of each operation's own tests.
// TENVO_WRITE_GOLDENS=1 writes the stored pictures from the present code instead of comparing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <numbers>

#include "draw_engine/affine_transform.h"
#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/correction/utils.h"
#include "draw_engine/layer_opt/filter/filter_info_map.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"

namespace {

// Largest difference of a channel between the stored and the computed picture. SIMD and scalar paths of a
// kernel may round one step apart; anything more is a change of the effect.
constexpr int kTolerance = 2;

// 48×32: a hue sweep across, dark to light downwards, a white disc, a transparent corner and a half-transparent
// band, so that colour, edges and premultiplied alpha all reach the effects.
QImage source() {
  QImage image(48, 32, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      QColor c = QColor::fromHsvF(x / 48.0 * 0.9, 0.8, 0.25 + 0.7 * y / 31.0);
      if (std::hypot(x - 30.5, y - 14.5) < 7) c = QColor(250, 250, 245);
      int a = 255;
      if (x < 8 && y < 8) a = 0;
      if (y >= 24 && y < 28) a = 128;
      uchar* p = row + x * 4;
      p[0] = uchar(c.red() * a / 255);
      p[1] = uchar(c.green() * a / 255);
      p[2] = uchar(c.blue() * a / 255);
      p[3] = uchar(a);
    }
  }
  return image;
}

// The stored pictures hold the premultiplied bytes as they are (read back as straight RGBA, they are the same
// bytes), so that nothing is lost to a conversion.
QString goldenPath(const QString& name) { return fixturePath(QStringLiteral("golden/%1.png").arg(name)); }

QImage stored(const QString& path) {
  QImage read(path);
  if (read.isNull()) return read;
  read = read.convertToFormat(QImage::Format_RGBA8888);
  read.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
  return read;
}

bool store(QImage image, const QString& path) {
  image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  image.reinterpretAsFormat(QImage::Format_RGBA8888);
  return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}

struct Golden {
  const char* name;
  std::function<QImage(const QImage&)> effect;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class EffectsGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(EffectsGolden, MatchesTheStoredPicture) {
  const Golden& golden = GetParam();
  const QImage out = golden.effect(source());
  ASSERT_FALSE(out.isNull());
  const QString path = goldenPath(QString::fromLatin1(golden.name));
  if (qEnvironmentVariableIsSet("TENVO_WRITE_GOLDENS")) {
    ASSERT_TRUE(store(out, path)) << path.toStdString();
    GTEST_SKIP() << "written " << path.toStdString();
  }
  const QImage expected = stored(path);
  ASSERT_FALSE(expected.isNull()) << "no stored picture " << path.toStdString();
  ASSERT_EQ(out.size(), expected.size());
  const QImage got = out.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  int worst = 0, off = 0;
  QPoint at;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const int d = maxChannelDiff(pixelAt(got, x, y), pixelAt(expected, x, y));
      if (d > kTolerance) ++off;
      if (d > worst) worst = d, at = QPoint(x, y);
    }
  EXPECT_LE(worst, kTolerance) << off << " pixels off; the worst at (" << at.x() << ", " << at.y()
                               << "): " << pixelAt(got, at.x(), at.y()) << " for " << pixelAt(expected, at.x(), at.y());
}

QImage adjusted(const QImage& image, std::initializer_list<std::pair<OptAdjustMode, double>> values) {
  AdjustModeInfoMap modes = genAdjustModeInfoMap();
  for (const auto& [mode, value] : values) modes.at(mode).setValue(value);
  return renderAdjustedImage(image, modes);
}

QImage filtered(const QImage& image, OptFilterMode mode) { return genFilterInfoMap().at(mode).apply(image); }

QImage blurred(const QImage& image, OptBlurMode mode, OptBlurMaskMode mask,
               std::initializer_list<std::pair<ParamsMode, double>> values) {
  const QSizeF size(image.size());
  BlurParams params = genBlurParams(size);
  for (const auto& [key, value] : values) params.set(key, value);
  return renderBlur(image, mode, mask, params, size);
}

QImage through(const QImage& image, const AffineTransform& t) {
  const PictureFrame frame = pictureFrameOf(t.matrix(), QSizeF(image.size()));
  return renderThroughMatrix(image, t.matrix(), frame.bounds.topLeft(), frame.size);
}

QImage rotated(const QImage& image, double angle) {
  AffineTransform t;
  const QRectF rect(QPointF(0, 0), QSizeF(image.size()));
  if (!t.rotation(angle, rect, rect.center())) return {};
  return through(image, t);
}

QImage scaledAndFlipped(const QImage& image) {
  AffineTransform t;
  t.scale(-0.6, 0.75);
  t.leftTranslate({0.6 * image.width(), 0});
  return through(image, t);
}

// The rectangle mode: a keystoned frame drawn on the picture is stretched onto the rectangle it stands for.
QImage rectified(const QImage& image) {
  Quadrilateral quad;
  quad.pts = {QPointF(10, 4), QPointF(40, 2), QPointF(46, 30), QPointF(4, 28)};
  const auto m = quad.getTransform(true, calcSrcRectPts(quad.pts));
  if (!m) return {};
  return through(image, AffineTransform(*m));
}

// The rotate mode: the picture is turned so that the drawn line lies level.
QImage levelled(const QImage& image) {
  AffineTransform t;
  const QRectF rect(QPointF(0, 0), QSizeF(image.size()));
  if (!t.rotation(calculateRotationAngle(QPointF(4, 20), QPointF(44, 12)), rect, rect.center())) return {};
  return through(image, t);
}

using AM = OptAdjustMode;
using B = OptBlurMode;
using BM = OptBlurMaskMode;
using P = ParamsMode;

INSTANTIATE_TEST_SUITE_P(Adjust, EffectsGolden,
                         ::testing::Values(Golden{"adjust_brighter",
                                                  [](const QImage& i) {
                                                    return adjusted(i, {{AM::brightness, 80}});
                                                  }},
                                           Golden{"adjust_contrast_low_hue_turned",
                                                  [](const QImage& i) {
                                                    return adjusted(i, {{AM::contrast, 20}, {AM::hue, 75}});
                                                  }},
                                           Golden{"adjust_saturated_sepia",
                                                  [](const QImage& i) {
                                                    return adjusted(i, {{AM::saturation, 90}, {AM::sepia, 60}});
                                                  }},
                                           Golden{"adjust_greyscale_grain",
                                                  [](const QImage& i) {
                                                    return adjusted(i, {{AM::grayscale, 100}, {AM::grain, 70}});
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Filter, EffectsGolden,
    ::testing::Values(Golden{"filter_clarendon", [](const QImage& i) { return filtered(i, OptFilterMode::clarendon); }},
                      Golden{"filter_inkwell", [](const QImage& i) { return filtered(i, OptFilterMode::inkwell); }},
                      Golden{"filter_nashville", [](const QImage& i) { return filtered(i, OptFilterMode::nashville); }},
                      Golden{"filter_x_pro_ii", [](const QImage& i) { return filtered(i, OptFilterMode::xProII); }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Blur, EffectsGolden,
    ::testing::Values(Golden{"blur_classic_all",
                             [](const QImage& i) {
                               return blurred(i, B::classic, BM::all, {{P::classicPower, 0.5}});
                             }},
                      Golden{"blur_motion_all",
                             [](const QImage& i) {
                               return blurred(i, B::motion, BM::all, {{P::motionPower, 0.6}, {P::motionAngle, 0.25}});
                             }},
                      Golden{"blur_mosaic_all",
                             [](const QImage& i) {
                               return blurred(i, B::mosaic, BM::all, {{P::mosaicPower, 0.9}});
                             }},
                      Golden{"blur_classic_focus",
                             [](const QImage& i) {
                               return blurred(i, B::classic, BM::focus, {{P::classicPower, 0.7}});
                             }},
                      Golden{"blur_classic_tilt_shift",
                             [](const QImage& i) {
                               return blurred(i, B::classic, BM::tiltShift, {{P::classicPower, 0.7}});
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Transform, EffectsGolden,
    ::testing::Values(Golden{"transform_rotated_30", [](const QImage& i) { return rotated(i, std::numbers::pi / 6); }},
                      Golden{"transform_scaled_flipped", [](const QImage& i) { return scaledAndFlipped(i); }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Correction, EffectsGolden,
                         ::testing::Values(Golden{"correction_rectified", [](const QImage& i) { return rectified(i); }},
                                           Golden{"correction_levelled", [](const QImage& i) { return levelled(i); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
