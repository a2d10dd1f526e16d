#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <functional>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/project/paint_snapshot.h"
#include "manual_clock.h"
#include "matrix_of.h"
#include "points.h"
#include "qt_print.h"
#include "test_support.h"
#include "utils/utils.h"

namespace {

// An operation that paints its layer's rectangle in one colour and records its calls.
class PaintingOpt : public LayerOpt {
 public:
  PaintingOpt(DisplayMode mode, bool others, QStringList* trace) : mode_(mode), others_(others), trace_(trace) {}
  void init(const LayerOptContext& context) override {
    LayerOpt::init(context);
    setPaintOtherLayers(others_);
    afterInit();
  }
  LayerOptFlags displayFlags() const override { return {.displayMode = mode_}; }
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt) override {
    trace_->append("paint");
    canvas.setCoordinate(
        Coordinate::layer,
        {.boardAffine = boardAffine(), .clip = drawOpt.clip, .drawBoardSize = boardSize, .layerAffine = layerAffine()});
    canvas.canvas()->fillRect(imgRect(), QColor(0, 255, 0));
  }
  void paintEnd(CanvasPlus&) override { trace_->append("paintEnd"); }
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>(); }
  bool onTap(const TapEvent&) override {
    trace_->append("tap");
    return true;
  }

 private:
  DisplayMode mode_;
  bool others_;
  QStringList* trace_;
};

std::shared_ptr<const LayerOptWidgetData> paintingEntry(DisplayMode mode, bool others, QStringList* trace) {
  return std::make_shared<LayerOptWidgetData>(
      IconGlyph::material("tune"), "Paint",
      [=]() -> std::shared_ptr<LayerOpt> { return std::make_shared<PaintingOpt>(mode, others, trace); },
      LayerOptType::Adjust);
}

class ProjectPainting : public DocumentEnv {
 protected:
  void TearDown() override {
    if (openProject() && openProject()->isInLayerOpt()) openProject()->setLayerOpt(nullptr);
    DocumentEnv::TearDown();
  }

  // A frame of the canvas over a white background.
  QImage frame(Project& p, QSizeF size = kView) {
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.paintToWidget(&painter, size);
    return image;
  }
  static QColor veilOverWhite() {
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::white);
    QPainter p(&one);
    p.fillRect(0, 0, 1, 1, QColor::fromRgba(Project::kVeilColor));
    p.end();
    return one.pixelColor(0, 0);
  }
  // A 1000 × 500 board shown in an 800 × 600 view: zoom 0.776, board in view from (12, 106) to (788, 494).
  std::shared_ptr<Project> boardProject() {
    auto p = Project::create();
    p->createBoard(QSizeF(1000, 500));
    p->setCurrentLayer(0);
    frame(*p);
    return p;
  }
  static QStringList names(const Project& p) {
    QStringList out;
    for (const auto& r : p.unredoManager->records()) out << r.name;
    return out;
  }

  static constexpr QSizeF kView{800, 600};
};

}  // namespace

TEST_F(ProjectPainting, ABoardAloneShowsTheCheckerboardInsideAndTheVeilOutside) {
  _initTranstiledShader();
  ASSERT_TRUE(QTest::qWaitFor([] { return transtiledShader().has_value(); }, 1000));
  auto p = boardProject();
  const QImage image = frame(*p);
  // The fit: the board fills the view less 12 on each side in its limiting direction.
  EXPECT_EQ(p->board()->affine().transform(QPointF(0, 0)), QPointF(12, 106));
  EXPECT_EQ(p->board()->affine().transform(QPointF(1000, 500)), QPointF(788, 494));
  EXPECT_EQ(image.pixelColor(5, 5), veilOverWhite());
  EXPECT_EQ(image.pixelColor(400, 550), veilOverWhite());
  // Inside the board: the opaque checkerboard, no veil.
  const QColor inside = image.pixelColor(400, 300);
  EXPECT_EQ(inside.alpha(), 255);
  EXPECT_NE(inside, veilOverWhite());
  EXPECT_TRUE(p->onTap({0, QPointF(400, 300)}));
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
}

TEST_F(ProjectPainting, TheVeilCoversTheOutsideOnceAroundABoardOnFractionalEdges) {
  auto p = Project::create();
  p->createBoard(QSizeF(1000, 499));  // in view from y 106.39 to 493.61
  p->setCurrentLayer(0);
  const QImage image = frame(*p);
  const QColor veil = veilOverWhite();
  // Every pixel outside the board's rounded rectangle is veiled exactly once: no overlap, no seam.
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      const bool outside = x < 12 || x >= 788 || y < 106 || y >= 494;
      if (outside) {
        ASSERT_EQ(image.pixelColor(x, y), veil) << x << "," << y;
      }
    }
  }
  // The board's edge rows are not veiled.
  for (int y : {106, 493}) EXPECT_NE(image.pixelColor(400, y), veil) << y;
  EXPECT_NE(image.pixelColor(12, 300), veil);
  EXPECT_NE(image.pixelColor(787, 300), veil);
}

TEST_F(ProjectPainting, NothingIsPaintedForAnEmptyProjectOrANarrowView) {
  auto empty = Project::create();
  EXPECT_EQ(frame(*empty).pixelColor(5, 5), QColor(Qt::white));
  auto p = boardProject();
  EXPECT_EQ(frame(*p, QSizeF(9, 600)).pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(ProjectPainting, TapsSelectTheUpperLayerThenTheBoardAndSkipHiddenLayers) {
  auto p = boardProject();
  auto lower = p->addColorLayer(Qt::red);
  auto upper = p->addImageLayer(QImage(400, 200, QImage::Format_RGBA8888_Premultiplied));  // fitted, centred
  p->setCurrentLayer(0);
  const TapEvent overlap{0, QPointF(400, 300)};
  p->onTap(overlap);
  EXPECT_EQ(p->curLayerIndexNt().value(), 2);
  p->onTap(overlap);
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
  p->onTap(overlap);
  EXPECT_EQ(p->curLayerIndexNt().value(), 2);
  p->onTap({0, QPointF(15, 110)});  // only the colour layer there
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  p->onTap({0, QPointF(5, 5)});  // outside everything
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);

  upper->setVisibility(false);
  p->onTap(overlap);
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  const QImage image = frame(*p);
  EXPECT_EQ(image.pixelColor(400, 300), QColor(Qt::red));  // the hidden layer is not painted
}

TEST_F(ProjectPainting, MovesOfLockedLayersAndTinyMovesRecordNothing) {
  auto p = boardProject();
  auto layer = p->addColorLayer(Qt::red);
  const int steps = names(*p).size();
  layer->setLock(true);
  const AffineTransform before = layer->affine();
  p->onMoveStart(moveAt(QPointF(400, 300)));
  p->onMoveUpdate(moveAt(QPointF(500, 300), QPointF(100, 0)));
  p->onMoveEnd(moveAt(QPointF(500, 300)));
  EXPECT_EQ(layer->affine(), before);
  EXPECT_EQ(names(*p).size(), steps);

  layer->setLock(false);
  p->onMoveStart(moveAt(QPointF(400, 300)));
  p->onMoveUpdate(moveAt(QPointF(400.5, 300), QPointF(0.5, 0)));  // 0.64 board units
  p->onMoveEnd(moveAt(QPointF(400.5, 300)));
  EXPECT_NE(layer->affine(), before);  // the small move stays
  EXPECT_EQ(names(*p).size(), steps);
}

TEST_F(ProjectPainting, AMoveThenAPinchRecordsTwoSteps) {
  auto p = boardProject();
  auto layer = p->addColorLayer(Qt::red);
  const AffineTransform start = layer->affine();
  p->onMoveStart(moveAt(QPointF(400, 300)));
  p->onMoveUpdate(moveAt(QPointF(300, 300), QPointF(-100, 0)));
  // A second finger comes down without the first lifting.
  p->onScaleStart(QPointF(300, 300), QPointF(250, 300), QPointF(350, 300));
  p->onScaleUpdate({QPointF(300, 300), 1.5, 0});
  p->onScaleEnd();
  EXPECT_EQ(names(*p).mid(names(*p).size() - 2), (QStringList{"moveLayer", "scaleLayer"}));
  runTask(p->undo());
  runTask(p->undo());
  EXPECT_EQ(layer->affine(), start);
}

TEST_F(ProjectPainting, AWheelBurstIsOneStep) {
  auto p = boardProject();
  const auto clock = std::make_shared<ManualClock>();
  p->unredoManager->setClock(clock);
  auto layer = p->addImageLayer(QImage(200, 100, QImage::Format_RGBA8888_Premultiplied));
  const AffineTransform start = layer->affine();
  const int steps = names(*p).size();
  for (int i = 0; i < 5; ++i) {
    p->onWheelScrollEvent({QPointF(0, -120), QPointF(400, 300)});
    clock->advance(50);
  }
  EXPECT_EQ(names(*p).size(), steps);  // the burst has not ended yet
  clock->advance(UnredoManager::kWheelBurstMs);
  QCoreApplication::processEvents();
  ASSERT_EQ(names(*p).size(), steps + 1);
  EXPECT_EQ(names(*p).last(), "scaleLayerByscroll");
  runTask(p->undo());
  EXPECT_EQ(layer->affine(), start);

  // The board's own wheel zoom records nothing.
  p->setCurrentLayer(0);
  p->onWheelScrollEvent({QPointF(0, -120), QPointF(400, 300)});
  clock->advance(UnredoManager::kWheelBurstMs);
  QCoreApplication::processEvents();
  EXPECT_EQ(names(*p).size(), steps + 1);
}

TEST_F(ProjectPainting, AWheelBurstSplitsAtAnotherLayerAndDropsAReturnToTheStart) {
  auto p = boardProject();
  const auto clock = std::make_shared<ManualClock>();
  p->unredoManager->setClock(clock);
  auto lower = p->addImageLayer(QImage(200, 100, QImage::Format_RGBA8888_Premultiplied));
  auto upper = p->addImageLayer(QImage(200, 100, QImage::Format_RGBA8888_Premultiplied));
  const AffineTransform lowerStart = lower->affine(), upperStart = upper->affine();
  const int steps = names(*p).size();
  const PointerScrollEvent in{QPointF(0, -120), QPointF(400, 300)}, out{QPointF(0, 120), QPointF(400, 300)};

  // Turns on one layer, then on another within the same burst: two steps, each undoing its own layer.
  p->onWheelScrollEvent(in);
  p->setCurrentLayer(1);
  p->onWheelScrollEvent(in);
  p->onWheelScrollEvent(in);
  clock->advance(UnredoManager::kWheelBurstMs);
  QCoreApplication::processEvents();
  ASSERT_EQ(names(*p).size(), steps + 2);
  const AffineTransform lowerZoomed = lower->affine();
  EXPECT_NE(lowerZoomed, lowerStart);
  runTask(p->undo());
  EXPECT_EQ(lower->affine(), lowerStart);
  EXPECT_NE(upper->affine(), upperStart);
  runTask(p->undo());
  EXPECT_EQ(upper->affine(), upperStart);

  // In and out again: the burst ends where it began and records nothing.
  p->setCurrentLayer(2);
  const int before = names(*p).size();
  p->onWheelScrollEvent(in);
  p->onWheelScrollEvent(out);
  clock->advance(UnredoManager::kWheelBurstMs);
  QCoreApplication::processEvents();
  EXPECT_EQ(names(*p).size(), before);
}

TEST_F(ProjectPainting, AWindowChangeAndADoubleTapRefitTheBoard) {
  auto p = boardProject();
  const AffineTransform fitted = p->board()->affine();
  p->addColorLayer(Qt::red);
  p->focusLayer(1);
  p->board()->scale(3, 3);
  EXPECT_NE(p->board()->affine(), fitted);
  p->onChangeWindowSize();
  EXPECT_EQ(p->displaySize(), QSizeF(0, 0));
  frame(*p);  // same size as before
  EXPECT_EQ(p->board()->affine(), fitted);

  p->board()->scale(2, 2);
  frame(*p);
  EXPECT_NE(p->board()->affine(), fitted);  // an unchanged size keeps the view
  p->onDoubleTap({0, QPointF(10, 10)});
  EXPECT_EQ(p->board()->affine(), fitted);
}

TEST_F(ProjectPainting, FocusLayerShowsTheLayerLessTheMargin) {
  auto p = boardProject();
  auto layer = p->addImageLayer(QImage(100, 100, QImage::Format_RGBA8888_Premultiplied));
  p->focusLayer(1);
  const QRectF bound = layer->boundToWidget(p->board()->affine());
  EXPECT_NEAR(bound.height(), 600 - 24, 1e-6);
  EXPECT_NEAR(bound.center().x(), 400, 1e-6);
  EXPECT_NEAR(bound.center().y(), 300, 1e-6);
}

TEST_F(ProjectPainting, GenImageRendersAtAnySizeWhiteUnderneathWhenAsked) {
  auto p = Project::create();
  p->createBoard(QSizeF(100, 50));
  auto layer = p->addImageLayer(solid(40, 50, Qt::blue));
  layer->setMatrix(AffineTransform().matrix());  // left 40 × 50
  const QImage white = runTask(p->genImage(QSizeF(200, 100), true));
  ASSERT_EQ(white.size(), QSize(200, 100));
  EXPECT_EQ(white.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(white.pixelColor(40, 50), QColor(Qt::blue));
  EXPECT_EQ(white.pixelColor(150, 50), QColor(Qt::white));
  const QImage clear = runTask(p->genImage(QSizeF(50.4, 25.4)));
  EXPECT_EQ(clear.size(), QSize(50, 25));
  EXPECT_EQ(clear.pixelColor(40, 10).alpha(), 0);
  // No veil, outline or checkerboard in the rendering.
  EXPECT_EQ(clear.pixelColor(5, 5), QColor(Qt::blue));
}

// An opaque picture that covers the board comes out opaque to every edge at every export size: the source size
// and 1, 5 and 15 megapixels at its aspect ratio, whose sides are fractions that the image rounds.
TEST_F(ProjectPainting, AnOpaqueBoardRendersOpaqueToEveryEdgeAtEverySize) {
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ASSERT_FALSE(photo.isNull());
  auto p = Project::create();
  p->createBoard(QSizeF(photo.size()));
  p->addImageLayer(photo);
  const double ratio = double(photo.width()) / photo.height();
  std::vector<QSizeF> sizes{QSizeF(photo.size())};
  for (const double mp : {1.0, 5.0, 15.0}) {
    const double h = std::sqrt(mp * 1e6 / ratio);
    sizes.emplace_back(h * ratio, h);
  }
  for (const QSizeF size : sizes) {
    const QImage out = runTask(p->genImage(size));
    ASSERT_EQ(out.size(), QSize(int(std::lround(size.width())), int(std::lround(size.height()))));
    int seeThrough = 0;
    const int w = out.width(), h = out.height();
    for (int x = 0; x < w; ++x)
      seeThrough += (out.pixelColor(x, 0).alpha() < 255) + (out.pixelColor(x, h - 1).alpha() < 255);
    for (int y = 0; y < h; ++y)
      seeThrough += (out.pixelColor(0, y).alpha() < 255) + (out.pixelColor(w - 1, y).alpha() < 255);
    EXPECT_EQ(seeThrough, 0) << w << " x " << h;
  }
}

// A rendering painted in bands on several threads is the one painter's: a turned, scaled photo whose smooth edges
// cross the bands' seams, a translucent colour over it, on white and on transparency. Where a band's clip meets a
// smoothed edge a channel may differ by one level, at a few pixels only.
TEST_F(ProjectPainting, ARenderingInBandsIsOnePaintersPicture) {
  auto p = Project::create();
  p->createBoard(QSizeF(300, 200));
  QImage photo(QSize(97, 61), QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(x * 2, y * 4, (x * y) % 256, 200));
  auto layer = p->addImageLayer(photo);
  QTransform turned;
  turned.translate(40.3, 17.6).rotate(23).scale(2.3, 1.7);
  layer->setMatrix(matrixOf(turned));
  auto colour = p->addColorLayer(QColor(20, 120, 240, 90));
  colour->setMatrix(AffineTransform().matrix());
  for (const bool white : {false, true}) {
    const PaintSnapshot snap = p->snapshotAt(QSizeF(310.5, 207.2));
    const QImage whole = renderSnapshot(snap, QImage::Format_RGBA8888_Premultiplied, white, 0);
    for (const int rows : {1, 7, 64}) {
      const QImage bands = renderSnapshot(snap, QImage::Format_RGBA8888_Premultiplied, white, rows);
      ASSERT_EQ(bands.size(), whole.size());
      int differ = 0, most = 0;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width() * 4; ++x) {
          const int d = std::abs(int(bands.constScanLine(y)[x]) - int(whole.constScanLine(y)[x]));
          differ += d != 0;
          most = std::max(most, d);
        }
      EXPECT_LE(most, 1) << "white " << white << ", bands of " << rows;
      EXPECT_LE(differ, 8) << "white " << white << ", bands of " << rows;
    }
  }
}

// A small rendering paints a layer's shrunk copy from the cache the layer's own painting keeps, made once; a
// snapshot keeps the copies of the picture it was taken with after the layer's image is replaced.
TEST_F(ProjectPainting, ASmallRenderingSharesTheLayersShrunkCopy) {
  auto p = Project::create();
  p->createBoard(QSizeF(400, 200));
  auto picture = p->addImageLayer(solid(400, 200, Qt::blue));
  picture->setMatrix(AffineTransform().matrix());
  const QSizeF thumb(50, 25);  // an eighth: the copy of level 3
  const QImage first = runTask(p->genImage(thumb));
  const std::shared_ptr<ImageDisplay> display = picture->display();
  qint64 key = 0;
  {
    const std::lock_guard lock(display->mutex);
    ASSERT_EQ(display->proxies.size(), 1u);
    EXPECT_EQ(display->proxies.begin()->first, 3);
    key = display->proxies.begin()->second.cacheKey();
  }
  EXPECT_EQ(picture->paintImage(1.0 / 8).cacheKey(), key);  // the view paints the same copy
  EXPECT_EQ(runTask(p->genImage(thumb)), first);
  EXPECT_EQ(first.pixelColor(25, 12), QColor(Qt::blue));

  const PaintSnapshot taken = p->snapshotAt(thumb);
  picture->setImage(solid(400, 200, Qt::yellow));
  EXPECT_EQ(renderSnapshot(taken, QImage::Format_RGBA8888_Premultiplied, false).pixelColor(25, 12), QColor(Qt::blue));
  EXPECT_EQ(runTask(p->genImage(thumb)).pixelColor(25, 12), QColor(Qt::yellow));
  const std::lock_guard lock(display->mutex);
  EXPECT_EQ(display->proxies.begin()->second.cacheKey(), key);  // not rebuilt
}

// The picture is taken when genImage is called; what changes before the pool has painted it doesn't show.
TEST_F(ProjectPainting, GenImagePaintsTheDocumentAsItWasWhenAsked) {
  auto p = Project::create();
  p->createBoard(QSizeF(400, 200));
  QImage ramp(400, 200, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < ramp.height(); ++y)
    for (int x = 0; x < ramp.width(); ++x) ramp.setPixelColor(x, y, QColor(x % 256, y, 90));
  auto picture = p->addImageLayer(ramp);
  auto colour = p->addColorLayer(QColor(0, 0, 255));
  colour->setSize(QSizeF(100, 50));
  auto small = p->addColorLayer(QColor(0, 200, 0));
  small->setSize(QSizeF(30, 30));
  const QSizeF size(1200, 600);  // scaled up, so that painting takes a while
  const QImage before = p->genImageSync(size);

  auto pending = p->genImage(size);
  colour->leftTranslate(QPointF(150, 80));
  colour->setColor(Qt::red);
  ASSERT_TRUE(p->setLayerVisibility(3, false));
  picture->setImage(solid(400, 200, Qt::yellow));
  ASSERT_TRUE(p->moveLayer(1, 2));
  const QImage painted = runTask(std::move(pending));

  EXPECT_EQ(painted, before);
  EXPECT_NE(p->genImageSync(size), before);  // the edits do show in a picture asked for after them
}

TEST_F(ProjectPainting, AnAllLayerOperationPaintsItsLayerEvenWhenHidden) {
  QStringList trace;
  auto p = boardProject();
  p->addImageLayer(solid(1000, 500, Qt::red));  // the first image covers the board
  auto other = p->addColorLayer(Qt::blue);
  other->setSize(QSizeF(100, 100));
  p->setCurrentLayer(1);
  p->layers()[1]->setVisibility(false);
  p->setLayerOpt(paintingEntry(DisplayMode::allLayer, false, &trace));
  ASSERT_TRUE(p->isInLayerOpt());
  QImage image = frame(*p);
  EXPECT_EQ(image.pixelColor(400, 300), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(30, 120), QColor(0, 255, 0));  // the other layer is not painted
  EXPECT_EQ(image.pixelColor(5, 5), veilOverWhite());
  EXPECT_TRUE(trace.contains("paintEnd"));

  // Taps go to the operation, not to the selection.
  p->onTap({0, QPointF(5, 5)});
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  EXPECT_TRUE(trace.contains("tap"));
  // The export rendering goes through the operation too.
  const QImage rendered = runTask(p->genImage(QSizeF(100, 50)));
  EXPECT_EQ(rendered.pixelColor(50, 25), QColor(0, 255, 0));
}

TEST_F(ProjectPainting, AnOnlyLayerOperationPaintsTheCanvasAlone) {
  QStringList trace;
  auto p = boardProject();
  p->addImageLayer(solid(1000, 500, Qt::red));
  p->setLayerOpt(paintingEntry(DisplayMode::onlyLayer, false, &trace));
  ASSERT_TRUE(p->isInLayerOpt());
  const QImage image = frame(*p);
  EXPECT_EQ(trace, (QStringList{"paint", "paintEnd"}));
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));  // no veil
  EXPECT_EQ(image.pixelColor(400, 300), QColor(0, 255, 0));
}

TEST_F(ProjectPainting, MatrixDistanceIsTheLargerProbeMovement) {
  AffineTransform a, b;
  b.leftTranslate(QPointF(3, 4));
  EXPECT_DOUBLE_EQ(Project::clacMatrixDistance(a.matrix(), b.matrix()), 5);
  AffineTransform c;
  c.scale(1.01, 1.01);  // (100, 100) moves by √2
  EXPECT_NEAR(Project::clacMatrixDistance(a.matrix(), c.matrix()), std::sqrt(2.0), 1e-9);
}

namespace {

// A layer that counts how often it is painted.
class CountingLayer : public Layer {
 public:
  explicit CountingLayer(QSizeF s) : Layer(LayerType::image) { setSize(s); }
  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt opt) override {
    Layer::paint(canvas, boardAffine, boardSize, opt);
    ++painted;
  }
  int painted = 0;
};

}  // namespace

// A frame paints only what can show: nothing under an opaque colour layer that covers the whole board, edges
// included.
TEST_F(ProjectPainting, AFramePaintsNothingUnderAnOpaqueColourOverTheWholeBoard) {
  struct Case {
    const char* name;
    std::function<void(LayerColor&)> change;
    int expectedPaints;
  };
  const Case cases[] = {
      {"exactly the board", [](LayerColor&) {}, 0},
      {"larger than the board", [](LayerColor& c) { c.setSize(QSizeF(120, 60)); }, 0},
      {"translucent", [](LayerColor& c) { c.setColor(QColor(0, 0, 255, 254)); }, 1},
      {"hidden", [](LayerColor& c) { c.setVisibility(false); }, 1},
      {"moved by a pixel", [](LayerColor& c) { c.leftTranslate(QPointF(1, 0)); }, 1},
      {"turned", [](LayerColor& c) { c.rotation(0.3, c.rect(), QPointF(50, 25)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOpenProject(nullptr);
    auto p = Project::create();
    p->createBoard(QSizeF(100, 50));
    p->addImageLayer(solid(100, 50, Qt::red));
    auto counting = std::make_shared<CountingLayer>(QSizeF(100, 50));
    ASSERT_TRUE(p->replaceLayer(1, counting, ProjectOpt::operateLayer));
    auto colour = p->addColorLayer(Qt::blue);
    ASSERT_EQ(colour->size(), QSizeF(100, 50));
    c.change(*colour);
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
      QPainter painter(&canvas);
      p->paintToWidget(&painter, QSizeF(400, 300));
    }
    EXPECT_EQ(counting->painted, c.expectedPaints);
  }
}
