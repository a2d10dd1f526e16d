#include <gtest/gtest.h>
#include <sys/mman.h>

#include <QPainter>
#include <QSet>
#include <QTest>
#include <functional>
#include <random>

#include "document_env.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "utils/gesture_events.h"
#include "utils/utils.h"

namespace {

const QColor kBackground(0xE8, 0xE6, 0xF0);

// Random pixels, opaque or of random alpha, premultiplied.
QImage noise(int w, int h, bool opaque, unsigned seed) {
  std::mt19937 rng(seed);
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = opaque ? 255 : int(rng() % 256);
      image.setPixelColor(x, y, QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256), a));
    }
  return image;
}

// One-pixel black and white squares.
QImage pixelChecker(int side) {
  QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
  return image;
}

class ViewCaching : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    _initTranstiledShader();
    ASSERT_TRUE(QTest::qWaitFor([] { return transtiledShader().has_value(); }, 1000));
  }

  // A frame as the editor canvas paints it (the layer stack from the caches), in device pixels.
  static QImage cached(Project& p, QSizeF view, double ratio = 1) {
    QImage image = deviceCanvas(view, ratio);
    QPainter painter(&image);
    painter.setClipRect(QRectF(QPointF(0, 0), view));
    p.paintToWidget(&painter, view, kBackground);
    return image;
  }
  // The same frame with every layer painted in turn onto the background.
  static QImage direct(Project& p, QSizeF view, double ratio = 1) {
    QImage image = deviceCanvas(view, ratio);
    QPainter painter(&image);
    painter.fillRect(QRectF(QPointF(0, 0), view), kBackground);
    painter.setClipRect(QRectF(QPointF(0, 0), view));
    p.paintToWidget(&painter, view);
    return image;
  }
  static QImage deviceCanvas(QSizeF view, double ratio) {
    QImage image((view * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::red);
    return image;
  }
  // The first pixel where the two differ, or "same".
  static std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y))
          return QString("%1,%2: %3 vs %4")
              .arg(x)
              .arg(y)
              .arg(a.pixel(x, y), 8, 16)
              .arg(b.pixel(x, y), 8, 16)
              .toStdString();
    return "same";
  }
  // Pixels that differ by more than `most` in a channel, and pixels that differ at all.
  static std::pair<int, int> differences(const QImage& a, const QImage& b, int most) {
    int far = 0, any = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
        if (u == v) continue;
        ++any;
        const int d = std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
        if (d > most) ++far;
      }
    return {far, any};
  }
  // A changed stack's frame may be rough, within rounding of the smoothing; the next frame, and the one
  // after it from the kept stack, are exact.
  static void expectFramesMatch(Project& p, QSizeF view, double ratio, const std::string& name,
                                bool* wasRough = nullptr) {
    const QImage want = direct(p, view, ratio);
    const QImage first = cached(p, view, ratio);
    const bool rough = p.lastFrameRough();
    if (wasRough) *wasRough = rough;
    const auto [far, any] = differences(first, want, 32);
    EXPECT_EQ(far, 0) << name;
    EXPECT_LT(any, first.width() * first.height() / 100) << name;
    if (!rough) {
      EXPECT_EQ(firstDifference(first, want), "same") << name;
    }
    EXPECT_EQ(firstDifference(cached(p, view, ratio), want), "same") << name << ", held still";
    EXPECT_FALSE(p.lastFrameRough()) << name;
    EXPECT_EQ(firstDifference(cached(p, view, ratio), want), "same") << name << ", from the kept stack";
  }

  static MoveEvent moveBy(QPointF at, QPointF d) { return MoveEvent{{0, at}, d, d}; }
};

// Kinds of change, each followed by frames that must match painting every layer afresh.
TEST_F(ViewCaching, FramesFromTheCachesMatchPaintingEveryLayerToThePixel) {
  const QSizeF view(640, 480);
  auto p = Project::create();
  p->createBoard(QSizeF(900, 700));
  auto bottom = p->addImageLayer(noise(900, 700, true, 1));
  auto turned = p->addImageLayer(noise(300, 200, false, 2));
  turned->rotation(0.3, turned->rect(), QPointF(450, 350));
  auto colour = p->addColorLayer(QColor(20, 120, 220, 140));
  colour->scale(0.4, 0.3);
  auto small = p->addImageLayer(noise(120, 90, true, 3));
  small->leftTranslate(QPointF(700, -20));  // partly off the board
  auto hidden = p->addImageLayer(noise(200, 200, true, 4));
  hidden->setVisibility(false);
  auto top = p->addImageLayer(noise(400, 300, false, 5));
  top->scale(0.7, 0.7);

  const QPointF centre(320, 240);
  QPointF at = centre;
  std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"first frame", [] {}},
      {"still", [] {}},
      {"drag a middle layer",
       [&] {
         p->setCurrentLayer(2);
         p->onMoveStart(moveBy(at, {}));
         for (int i = 0; i < 3; ++i) p->onMoveUpdate(moveBy(at += QPointF(7.3, -3.1), {7.3, -3.1}));
       }},
      {"drag on",
       [&] {
         p->onMoveUpdate(moveBy(at += QPointF(-2.6, 5.5), {-2.6, 5.5}));
       }},
      {"drag ends", [&] { p->onMoveEnd(moveBy(at, {})); }},
      {"zoom the board",
       [&] {
         p->setCurrentLayer(0);
         p->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -120), QPointF(200, 150)});
       }},
      {"zoom out past a copy level",
       [&] {
         for (int i = 0; i < 12; ++i) p->onWheelScrollEvent(PointerScrollEvent{QPointF(0, 120), centre});
       }},
      {"a lower layer hidden",
       [&] {
         p->setCurrentLayer(5);
         bottom->setVisibility(false);
       }},
      {"a lower layer shown again", [&] { bottom->setVisibility(true); }},
      {"a lower layer's pixels replaced", [&] { small->setImage(noise(120, 90, false, 6)); }},
      {"a lower layer recoloured", [&] { colour->setColor(QColor(200, 30, 30, 90)); }},
      {"the top layer moves",
       [&] {
         p->setCurrentLayer(p->lastIndex());
         top->leftTranslate(QPointF(-31.7, 12.2));
       }},
      {"the hidden layer shown", [&] { hidden->setVisibility(true); }},
  };
  bool zoomRough = false;
  for (const auto& [name, change] : steps) {
    change();
    expectFramesMatch(*p, view, 1, name, name == "zoom the board" ? &zoomRough : nullptr);
  }
  // the small opaque layer hides part of the bottom picture: left out while the board zooms
  EXPECT_TRUE(zoomRough);
}

// What opaque layers above hide of colour layers (turned ones too), of wholly hidden layers and (at scale factors of 1
// and 2) of the checkerboard is left out of every frame, and that is exact: a changed stack of such layers is not
// rough, so no second full frame follows. A picture hidden in part still makes the frame rough.
TEST_F(ViewCaching, WhatLeavingOutIsExactForKeepsTheFrameExact) {
  for (const double ratio : {1.0, 2.0}) {
    const std::string at = " at " + std::to_string(ratio);
    const QSizeF view(640, 480);
    auto p = Project::create();
    p->createBoard(QSizeF(900, 700));
    for (int i = 0; i < 300; ++i) p->addColorLayer(QColor::fromHsv(i % 360, 200, 200));
    // a turned translucent colour, partly under a small opaque one
    auto turned = p->addColorLayer(QColor(230, 180, 40, 150));
    turned->scale(0.5, 0.4);
    turned->rotation(0.4, turned->rect(), QPointF(300, 250));
    auto patch = p->addColorLayer(QColor(10, 90, 60));
    patch->scale(0.3, 0.25);
    patch->leftTranslate(QPointF(230, 190));
    auto under = p->addImageLayer(noise(100, 80, false, 10));
    auto over = p->addImageLayer(noise(200, 150, true, 11));
    over->leftTranslate(QPointF(130, 90));
    under->setAffine(over->affine());
    under->translate(QPointF(50, 35));  // wholly under `over`
    p->addColorLayer(QColor(20, 120, 220, 140));
    p->setCurrentLayer(0);
    bool rough = true;
    expectFramesMatch(*p, view, ratio, "first frame" + at, &rough);
    EXPECT_FALSE(rough) << at;
    p->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -120), QPointF(320, 240)});
    expectFramesMatch(*p, view, ratio, "zoomed" + at, &rough);
    EXPECT_FALSE(rough) << at;

    // the top picture moved half off the one under it
    over->translate(QPointF(100, 0));
    expectFramesMatch(*p, view, ratio, "moved" + at, &rough);
    EXPECT_TRUE(rough) << at;
    setOpenProject(nullptr);
  }
}

// At scale factors of 2 and between, the same holds in device pixels.
TEST_F(ViewCaching, FramesAtOtherScaleFactorsMatchToo) {
  for (const double ratio : {2.0, 1.5, 1.25}) {
    const QSizeF view(400, 300);
    auto p = Project::create();
    p->createBoard(QSizeF(1200, 900));
    p->addImageLayer(noise(1200, 900, true, 7));
    auto upper = p->addImageLayer(noise(500, 400, false, 8));
    upper->rotation(-0.2, upper->rect(), QPointF(600, 450));
    p->setCurrentLayer(0);
    const QPointF centre(200, 150);
    for (int i = 0; i < 3; ++i) {
      upper->leftTranslate(QPointF(13.1, 4.9));
      expectFramesMatch(*p, view, ratio, "move " + std::to_string(i) + " at " + std::to_string(ratio));
      p->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -120), centre});
      expectFramesMatch(*p, view, ratio, "zoom " + std::to_string(i) + " at " + std::to_string(ratio));
    }
    setOpenProject(nullptr);
  }
}

// Stacks of layers turned, scaled and moved at random, some opaque and some not, at scale factors whole
// and between, zoomed and panned: a frame held still, painted in bands of rows, is the same to the pixel
// as painting every layer in turn with one painter.
TEST_F(ViewCaching, RandomStacksHeldStillMatchPaintingInTurnToThePixel) {
  const QSizeF view(520, 430);  // several bands at every factor
  for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      std::mt19937 rng(seed * 977 + unsigned(ratio * 8));
      auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
      auto p = Project::create();
      p->createBoard(QSizeF(800, 600));
      for (int i = 0; i < 6; ++i) {
        std::shared_ptr<Layer> layer;
        if (i == 3) {
          layer = p->addColorLayer(QColor(40, 160, 90, i % 2 ? 255 : 120));
          layer->scale(uniform(0.1, 0.5), uniform(0.1, 0.5));
        } else {
          layer = p->addImageLayer(noise(int(uniform(60, 260)), int(uniform(60, 260)), i % 2 == 0, seed * 31 + i));
          layer->scale(uniform(0.3, 2.2), uniform(0.3, 2.2));
        }
        layer->leftTranslate(QPointF(uniform(-200, 500), uniform(-150, 400)));
        if (i % 3 != 2) layer->rotation(uniform(-3.1, 3.1), layer->rect(), QPointF(400, 300));
      }
      p->setCurrentLayer(0);
      const std::string name = "seed " + std::to_string(seed) + " at " + std::to_string(ratio);
      expectFramesMatch(*p, view, ratio, name);
      p->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -120), QPointF(uniform(0, 520), uniform(0, 430))});
      expectFramesMatch(*p, view, ratio, name + ", zoomed");
      p->onMoveStart(moveBy(QPointF(260, 215), {}));
      p->onMoveUpdate(moveBy(QPointF(260.0 + 17.3, 215.0 - 9.7), {17.3, -9.7}));
      p->onMoveEnd(moveBy(QPointF(260.0 + 17.3, 215.0 - 9.7), {}));
      expectFramesMatch(*p, view, ratio, name + ", panned");
      setOpenProject(nullptr);
    }
  }
}

// A one-pixel checker layer on a 64 × 64 board, fitted into the view at 100 % (one layer pixel per view
// pixel) or 50 %, at a scale factor of 2: every layer pixel fills its device pixels in pure black or
// white, so nothing is smoothed and no coarser copy is drawn.
TEST_F(ViewCaching, AOnePixelCheckerLandsOnWholeDevicePixelsAtScaleFactorTwo) {
  struct Case {
    const char* name;
    double view;         // the fit leaves 12 on each side
    int devicePerPixel;  // device pixels per layer pixel along a side
  } cases[] = {{"100 %", 64 + 24, 2}, {"50 %", 32 + 24, 1}};
  for (const Case& c : cases) {
    auto p = Project::create();
    p->createBoard(QSizeF(64, 64));
    p->addImageLayer(pixelChecker(64));
    p->setCurrentLayer(0);  // no outline
    const QSizeF view(c.view, c.view);
    for (const bool fromCaches : {true, false}) {
      const QImage frame = fromCaches ? cached(*p, view, 2) : direct(*p, view, 2);
      const int origin = 24;  // 12 view pixels
      int wrong = 0;
      for (int y = 0; y < 64 * c.devicePerPixel; ++y)
        for (int x = 0; x < 64 * c.devicePerPixel; ++x) {
          const int lx = x / c.devicePerPixel, ly = y / c.devicePerPixel;
          const QRgb want = (lx + ly) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
          if (frame.pixel(origin + x, origin + y) != want) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << c.name << (fromCaches ? " from the caches" : " painted directly");
    }
    setOpenProject(nullptr);
  }
}

// The checkerboard under a transparent board keeps its two greys at a scale factor of 2.
TEST_F(ViewCaching, TheCheckerboardStaysSharpAtScaleFactorTwo) {
  auto p = Project::create();
  p->createBoard(QSizeF(400, 300));
  QImage clear(400, 300, QImage::Format_RGBA8888_Premultiplied);
  clear.fill(Qt::transparent);
  p->addImageLayer(clear);
  p->setCurrentLayer(0);
  const QImage frame = cached(*p, QSizeF(424, 324), 2);
  QSet<QRgb> colours;
  for (int y = 26; y < 24 + 600 - 2; ++y)
    for (int x = 26; x < 24 + 800 - 2; ++x) colours.insert(frame.pixel(x, y));
  EXPECT_EQ(colours.size(), 2);
  EXPECT_TRUE(colours.contains(qRgb(255, 255, 255)));
  EXPECT_TRUE(colours.contains(qRgb(0xCC, 0xCC, 0xCC)));
}

}  // namespace

// Whether a picture is opaque is learnt once for as long as it lives, however many pictures the project holds: frames
// of a moving view never read the pictures again once their reduced copies are made. Here the pictures' memory is
// taken away after the first frames, so reading it again would end the program.
TEST_F(ViewCaching, FramesOfManyPicturesReadThemOnlyOnce) {
  constexpr int kLayers = 300, kSide = 128;
  constexpr size_t kBytes = size_t(kSide) * kSide * 4;
  void* memory = ::mmap(nullptr, kBytes * kLayers, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* pixels = static_cast<uchar*>(memory);
  auto p = Project::create();
  for (int i = 0; i < kLayers; ++i) {
    uchar* bits = pixels + kBytes * size_t(i);
    QImage picture(bits, kSide, kSide, kSide * 4, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(QColor::fromHsv(i % 360, 200, 200));
    ASSERT_EQ(picture.constBits(), bits);
    auto layer = p->addImageLayer(picture);
    ASSERT_NE(layer, nullptr);
    // side by side, none hiding another, so that every one is painted from the first frame on
    const double s = 1.0 / 20, x = (i % 20) * kSide * s, y = (i / 20) * kSide * s;
    ASSERT_TRUE(layer->setMatrix({s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, y, 0, 1}));
  }
  const QSizeF view(200, 200);
  cached(*p, view);
  cached(*p, view);
  settle();  // the pixel files are written
  ASSERT_EQ(::mprotect(memory, kBytes * kLayers, PROT_NONE), 0);
  for (int i = 0; i < 3; ++i) {
    p->board()->leftTranslate(QPointF(1, 1));
    cached(*p, view);  // rough
    cached(*p, view);  // in full
  }
  ASSERT_EQ(::mprotect(memory, kBytes * kLayers, PROT_READ | PROT_WRITE), 0);
  EXPECT_EQ(firstDifference(cached(*p, view), direct(*p, view)), "same");
  p.reset();
  setOpenProject(nullptr);
  settle();
  ::munmap(memory, kBytes * kLayers);
}
