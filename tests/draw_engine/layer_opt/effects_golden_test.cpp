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
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/correction/utils.h"
#include "draw_engine/layer_opt/filter/filter_info_map.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "draw_engine/layer_opt/reshape/reshape_ctrl.h"
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"
#include "draw_engine/project/project_layer_opt.h"
#include "layer_opt/pixel_test_util.h"
#include "test_layer.h"
#include "test_support.h"

namespace {

// Largest difference of a channel between the stored and the computed picture. SIMD and scalar paths of a
// kernel may round one step apart; anything more is a change of the effect. The threaded paths (mesh rows, fill
// tiles) give each pixel to one band alone, so the thread count changes no byte.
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

// The reshape mesh as its brushes leave it, rendered as apply renders it. Radii are in layer pixels, strengths
// from the Power slider's row.
const OptParam& reshapePower() { return reshapeParamOf(MorphSelectMode::adjustPower); }

QImage reshaped(const QImage& image, const std::function<void(ReshapeCtrl&)>& brush) {
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, nullptr);
  brush(*ctrl);
  return ctrl->renderImage();
}

// A drag of the adjust brush in `steps` moves, each from where the last one ended, as the gestures arrive.
void push(ReshapeCtrl& ctrl, QPointF from, QPointF to, double radius, double strength, int steps = 4) {
  QPointF last = from;
  for (int i = 1; i <= steps; ++i) {
    const QPointF p = from + (to - from) * i / steps;
    ctrl.onDrag(last, p, radius, strength);
    last = p;
  }
}

// Wheel steps of the dilate mode: -0.05 each swells, 0.05 pinches.
void dilate(ReshapeCtrl& ctrl, QPointF centre, double radius, double amount, int steps) {
  for (int i = 0; i < steps; ++i) ctrl.inflate(centre, radius, amount);
}

// The retouches entered on a picture layer alone, shown on a canvas at kViewScale view pixels per layer pixel,
// driven by drags given in layer points.
constexpr double kViewScale = 4;

class PictureLayer : public TestLayer {
 public:
  explicit PictureLayer(QImage image) : TestLayer(LayerType::image, QSizeF(image.size())), image_(std::move(image)) {}
  QImage getImage() override { return image_; }

 private:
  QImage image_;
};

// A host that offers the operation only its canvas: the layer fitted into it less 12 px on each side.
class CanvasHost : public ProjectLayerOpt {
 public:
  explicit CanvasHost(QSizeF layerSize) : canvas_(layerSize * kViewScale + QSizeF(24, 24)) {}

 protected:
  std::shared_ptr<Layer> layerOptCurrentLayer() override { return nullptr; }
  int layerOptCurrentIndex() const override { return -1; }
  std::shared_ptr<Layer> layerOptBoard() override { return nullptr; }
  QSizeF layerOptDisplaySize() const override { return canvas_; }
  QSizeF layerOptCanvasSize() const override { return canvas_; }
  void layerOptRepaint() override {}
  void layerOptFocusLayer(int) override {}
  void layerOptReplaceLayer(int, std::shared_ptr<Layer>) override {}
  void layerOptRefreshUndo() override {}
  ProjectUndoFlags layerOptUndoFlags() override { return {}; }

 private:
  QSizeF canvas_;
};

template <class Op>
QImage retouched(const QImage& image, const PaintValues& brush, const std::function<void(Op&)>& strokes) {
  const auto board = std::make_shared<TestLayer>(LayerType::board, QSizeF(image.size()));
  BoardScope scope(board);
  const auto layer = std::make_shared<PictureLayer>(image);
  scope.hold(*layer);
  CanvasHost host(QSizeF(image.size()));
  const auto op = std::make_shared<Op>();
  *op->paintValues = brush;
  op->init({.host = &host, .layer = layer, .undoFlags = {}, .repaint = {}});
  strokes(*op);
  QImage out = op->dstImg;
  op->leave();
  return out;
}

void drag(LayerOpt& op, std::initializer_list<QPointF> layerPoints) {
  const auto view = [&op](QPointF p) { return layerPointToWidget(p, *op.boardAffine(), *op.layerAffine()); };
  const auto at = [](QPointF pos, QPointF delta = {}) { return MoveEvent{{0, pos}, delta, delta}; };
  const QPointF* it = layerPoints.begin();
  QPointF last = view(*it);
  op.onMoveStart(at(last));
  for (++it; it != layerPoints.end(); ++it) {
    const QPointF p = view(*it);
    op.onMoveUpdate(at(p, p - last));
    last = p;
  }
  op.onMoveEnd(at(last));
}

using D = PaintDotSelectMode;

QImage healed(const QImage& image, double size, const std::function<void(LayerOptHeal&)>& strokes) {
  return retouched<LayerOptHeal>(image, {{D::size, size}}, strokes);
}

QImage stamped(const QImage& image, PaintValues brush, QPointF source,
               const std::function<void(LayerOptStamp&)>& strokes) {
  return retouched<LayerOptStamp>(image, brush, [source, &strokes](LayerOptStamp& op) {
    op.cloneSource = source;
    strokes(op);
  });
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

// The disc's centre is (30.5, 14.5), its radius 7.
INSTANTIATE_TEST_SUITE_P(
    Reshape, EffectsGolden,
    ::testing::Values(Golden{"reshape_push",
                             [](const QImage& i) {
                               return reshaped(i, [](ReshapeCtrl& c) {
                                 push(c, {24, 14}, {34, 20}, 9, reshapePower().defaultValue);
                               });
                             }},
                      Golden{"reshape_bloat",
                             [](const QImage& i) {
                               return reshaped(i, [](ReshapeCtrl& c) { dilate(c, {30.5, 14.5}, 10, -0.05, 6); });
                             }},
                      // the left half of the disc is locked: the pinch moves only what is free and stays free
                      Golden{"reshape_pinch_half_locked",
                             [](const QImage& i) {
                               return reshaped(i, [](ReshapeCtrl& c) {
                                 c.setLockMaskByPaint(
                                     [](QPainter& p) { p.fillRect(QRectF(20, 0, 10, 32), Qt::black); });
                                 dilate(c, {30.5, 14.5}, 10, 0.05, 6);
                               });
                             }},
                      // a strong push, then one tap of the recover brush on its near half
                      Golden{"reshape_push_partly_recovered",
                             [](const QImage& i) {
                               return reshaped(i, [](ReshapeCtrl& c) {
                                 push(c, {10, 16}, {22, 16}, 12, reshapePower().maximum);
                                 c.recover({14, 16}, 6);
                               });
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// Erase fills on the worker; the run waits for it.
INSTANTIATE_TEST_SUITE_P(
    Heal, EffectsGolden,
    ::testing::Values(Golden{"heal_erase_across_disc_edge",
                             [](const QImage& i) {
                               return healed(i, kHealBrushSize, [](LayerOptHeal& op) {
                                 drag(op, {{22, 10}, {28, 14}, {34, 20}});
                                 runTask(op.runRemove());
                               });
                             }},
                      // two strokes, one cut through by a deselect before the fill
                      Golden{"heal_erase_cut_by_deselect",
                             [](const QImage& i) {
                               return healed(i, 0.1, [](LayerOptHeal& op) {
                                 drag(op, {{12, 12}, {42, 12}});
                                 drag(op, {{16, 20}, {40, 22}});
                                 op.repairMode = RepairMode::unSelect;
                                 drag(op, {{30, 6}, {30, 26}});
                                 runTask(op.runRemove());
                               });
                             }},
                      // the fill, then a restore stroke across part of it (kept off the half-transparent band)
                      Golden{"heal_erase_then_restore",
                             [](const QImage& i) {
                               return healed(i, 0.2, [](LayerOptHeal& op) {
                                 drag(op, {{18, 8}, {30, 13}, {42, 20}});
                                 runTask(op.runRemove());
                                 op.repairMode = RepairMode::restore;
                                 drag(op, {{30, 4}, {30, 18}});
                               });
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Stamp, EffectsGolden,
    ::testing::Values(Golden{"stamp_hard_copy_of_disc",
                             [](const QImage& i) {
                               return stamped(i, {{D::size, 0.1}, {D::blur, 0}, {D::opacity, 1}}, {30, 14},
                                              [](LayerOptStamp& op) {
                                                drag(op, {{14, 12}, {14, 16}, {17, 20}});
                                              });
                             }},
                      // half strength and a soft edge; the source's left part lies outside the picture
                      Golden{"stamp_soft_half_past_the_edge",
                             [](const QImage& i) {
                               return stamped(i, {{D::size, 0.3}, {D::blur, 0.5}, {D::opacity, 0.5}}, {2, 16},
                                              [](LayerOptStamp& op) {
                                                drag(op, {{30, 12}, {30, 20}});
                                              });
                             }},
                      // the default brush, then a restore stroke across the copy
                      Golden{"stamp_then_restore",
                             [](const QImage& i) {
                               return stamped(i, defaultPaintValues(), {30, 14}, [](LayerOptStamp& op) {
                                 drag(op, {{12, 14}, {18, 14}, {18, 22}});
                                 op.onModeChange(StampMode::restore);
                                 drag(op, {{10, 18}, {22, 18}});
                               });
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
