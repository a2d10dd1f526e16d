#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "../pixel_test_util.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "kesta/kesta_utils.h"
#include "test_support.h"

namespace {

using Matrix = AffineTransform::Matrix;

Matrix translationBy(double dx, double dy) {
  AffineTransform t;
  t.leftTranslate({dx, dy});
  return t.matrix();
}

// Built by hand: AffineTransform itself refuses a singular scale.
Matrix scaleBy(double sx, double sy) {
  Matrix m = AffineTransform::identityMatrix();
  m[0] = sx;
  m[5] = sy;
  return m;
}

// The matrix taking the 100 x 100 square onto four points, solved by the native library.
Matrix squareOnto(QPointF a, QPointF b, QPointF c, QPointF d) {
  return getPerspectiveTransform({QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)}, {a, b, c, d});
}

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(TransformUtils, CanDrawRectRefusesDegenerateFrames) {
  const QRectF square(0, 0, 100, 100);
  Matrix nan = Matrix(AffineTransform::identityMatrix());
  nan[12] = std::numeric_limits<double>::quiet_NaN();
  // w = 1 - 0.015 x is negative at the right-hand corners: they lie past the vanishing line x = 66.7.
  Matrix pastHorizon = AffineTransform::identityMatrix();
  pastHorizon[3] = -0.015;
  // w = 0 exactly on the right edge.
  Matrix onHorizon = AffineTransform::identityMatrix();
  onHorizon[3] = -0.01;
  Matrix mirrored = scaleBy(-1, 1);
  struct Case {
    const char* name;
    Matrix m;
    bool drawable;
  } cases[] = {
      {"identity", AffineTransform::identityMatrix(), true},
      {"mirror", mirrored, true},
      {"distorted convex", squareOnto({10, 0}, {90, 20}, {120, 110}, {-5, 90}), true},
      {"perspective in front",
       [] {
         Matrix m = AffineTransform::identityMatrix();
         m[3] = -0.005;  // w from 1 down to 0.5, all positive
         return m;
       }(),
       true},
      {"flattened to a line", scaleBy(1, 0), false},
      {"not finite", nan, false},
      {"corner past the vanishing line", pastHorizon, false},
      {"corner on the vanishing line", onHorizon, false},
  };
  for (const Case& c : cases) EXPECT_EQ(canDrawRect(c.m, square), c.drawable) << c.name;
}

TEST(TransformUtils, FlipsSwapCornersAndUndoThemselves) {
  const std::array<QPointF, 4> p = {QPointF(0, 0), QPointF(10, 0), QPointF(10, 5), QPointF(0, 5)};
  const auto v = verticalFlip(p);
  EXPECT_EQ(v[0], p[3]);
  EXPECT_EQ(v[1], p[2]);
  EXPECT_EQ(v[2], p[1]);
  EXPECT_EQ(v[3], p[0]);
  const auto h = horizontalFlip(p);
  EXPECT_EQ(h[0], p[1]);
  EXPECT_EQ(h[1], p[0]);
  EXPECT_EQ(h[2], p[3]);
  EXPECT_EQ(h[3], p[2]);
  EXPECT_EQ(verticalFlip(v), p);
  EXPECT_EQ(horizontalFlip(h), p);
}

TEST(TransformUtils, PictureFrameCoversTheBoundingBoxInWholePixels) {
  const PictureFrame f = pictureFrameOf(translationBy(10.25, -3.5), QSizeF(40, 30));
  EXPECT_EQ(f.bounds, QRectF(10, -4, 41, 31));
  EXPECT_EQ(f.size, QSize(41, 31));
  const PictureFrame whole = pictureFrameOf(translationBy(7, 5), QSizeF(40, 30));
  EXPECT_EQ(whole.bounds, QRectF(7, 5, 40, 30));
  const PictureFrame scaled = pictureFrameOf(scaleBy(0.5, 0.25), QSizeF(41, 30));
  EXPECT_EQ(scaled.size, QSize(21, 8));  // 20.5 and 7.5 need a partly covered pixel
  // A hair past a pixel edge, as a single-precision solve gives, does not add a pixel.
  const PictureFrame hair = pictureFrameOf(translationBy(3 - 1e-5, 2 + 1e-5), QSizeF(10, 10));
  EXPECT_EQ(hair.bounds, QRectF(3, 2, 10, 10));
}

TEST(TransformUtils, PictureFrameRefusesTooLargeDegenerateAndEmpty) {
  const std::string tooLarge = resultTooLargeText().toStdString();
  EXPECT_EQ(messageOf([] { pictureFrameOf(scaleBy(1, 1), QSizeF(kMaxResultSide, 10)); }), "");
  EXPECT_EQ(messageOf([] { pictureFrameOf(scaleBy(2, 1), QSizeF(kMaxResultSide / 2 + 1, 10)); }), tooLarge);
  EXPECT_EQ(messageOf([] { pictureFrameOf(scaleBy(1, 400), QSizeF(10, 50)); }), tooLarge);
  EXPECT_EQ(messageOf([] { pictureFrameOf(scaleBy(1, 0), QSizeF(10, 10)); }), frameRefusedText().toStdString());
  EXPECT_EQ(messageOf([] { pictureFrameOf(scaleBy(1, 1), QSizeF(0, 10)); }), frameRefusedText().toStdString());
}

TEST(TransformUtils, RenderKeepsPixelsExactUnderTranslationFlipAndQuarterTurn) {
  const QImage src = noiseImage(7, 5, 3);
  // Translation by whole pixels, with the origin at the translated corner.
  EXPECT_TRUE(samePixels(renderThroughMatrix(src, translationBy(12, 30), QPointF(12, 30), QSize(7, 5)), src));

  // Horizontal mirror: x -> 7 - x.
  AffineTransform mirror;
  mirror.scale(-1, 1);
  mirror.leftTranslate({7, 0});
  const QImage flipped = renderThroughMatrix(src, mirror.matrix(), QPointF(0, 0), QSize(7, 5));
  EXPECT_TRUE(samePixels(flipped, src.mirrored(true, false)));

  // A quarter turn clockwise through the perspective solve: pixel (x, y) lands on (4 - y, x).
  AffineTransform turn;
  ASSERT_TRUE(turn.rotation(std::numbers::pi / 2, QRectF(0, 0, 7, 5), QPointF(3.5, 2.5)));
  const PictureFrame frame = pictureFrameOf(turn.matrix(), QSizeF(7, 5));
  ASSERT_EQ(frame.size, QSize(5, 7));
  const QImage turned = renderThroughMatrix(src, turn.matrix(), frame.bounds.topLeft(), frame.size);
  int worst = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) worst = std::max(worst, maxChannelDiff(pixelAt(turned, 4 - y, x), pixelAt(src, x, y)));
  EXPECT_LE(worst, 1);
}

TEST(TransformUtils, RenderIsTransparentOutsideTheLayer) {
  const QImage src = solidImage(4, 4, {200, 100, 50, 255});
  const QImage out = renderThroughMatrix(src, translationBy(2, 0), QPointF(0, 0), QSize(8, 4));
  EXPECT_EQ(pixelAt(out, 0, 1), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(out, 1, 2), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(out, 3, 1), (Px{200, 100, 50, 255}));
  EXPECT_EQ(pixelAt(out, 6, 3), (Px{0, 0, 0, 0}));
}

TEST(TransformUtils, StrongShrinkAveragesInsteadOfSkipping) {
  // One-pixel stripes of black and white: shrunk eight times, every pixel is their mean, not one stripe.
  QImage stripes(64, 64, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uchar* p = stripes.scanLine(y) + x * 4;
      const uchar v = x % 2 ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  const QImage small = renderThroughMatrix(stripes, scaleBy(0.125, 0.125), QPointF(0, 0), QSize(8, 8));
  for (int x = 1; x < 7; ++x) EXPECT_NEAR(pixelAt(small, x, 4)[0], 128, 2) << x;
}

TEST(TransformUtils, RenderTrimmedCropsToVisiblePixelsAndPlacesThem) {
  // A 20 x 10 image with one opaque block at x 5..8, y 2..6.
  QImage src = solidImage(20, 10, {0, 0, 0, 0});
  for (int y = 2; y < 7; ++y)
    for (int x = 5; x < 9; ++x) std::memcpy(src.scanLine(y) + x * 4, "\x10\x20\x30\xff", 4);
  const TrimmedPicture t = runTask(renderTrimmed(src, translationBy(100, 40)));
  EXPECT_EQ(t.image.size(), QSize(4, 5));
  EXPECT_EQ(t.topLeft, QPointF(105, 42));
  EXPECT_EQ(pixelAt(t.image, 0, 0), (Px{0x10, 0x20, 0x30, 0xff}));
  EXPECT_EQ(pixelAt(t.image, 3, 4), (Px{0x10, 0x20, 0x30, 0xff}));

  // Half a pixel off the grid: the picture stays on whole pixels, with half-covered columns at both ends.
  const TrimmedPicture half = runTask(renderTrimmed(src, translationBy(100.5, 40)));
  EXPECT_EQ(half.image.size(), QSize(5, 5));
  EXPECT_EQ(half.topLeft, QPointF(105, 42));
  EXPECT_NEAR(pixelAt(half.image, 0, 2)[3], 128, 2);
  EXPECT_EQ(pixelAt(half.image, 2, 2)[3], 255);
  EXPECT_NEAR(pixelAt(half.image, 4, 2)[3], 128, 2);
}

TEST(TransformUtils, RenderTrimmedReportsAnEmptyResult) {
  const QImage clear = solidImage(16, 16, {0, 0, 0, 0});
  try {
    runTask(renderTrimmed(clear, AffineTransform::identityMatrix()));
    FAIL() << "a fully transparent picture was kept";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), nothingVisibleText().toStdString());
  }
}
