/*
 * Checks the behaviour operations inherit from LayerOpt: binding to a layer and board, moving the
 * view, asking for repaints, keeping a history and showing the source. A bare probe operation is
 * entered with a fixed-size host and a layer held by a board. The display mode in its flags must
 * be set before init, which uses it to choose between the document's transforms and a fitted view
 * of its own. Gestures then change whichever view was bound. The last tests cover the widget data
 * and the numeric order of the enums, and need no operation.
 */
#include "draw_engine/layer_opt/layer_opt.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/project/project_layer_opt.h"
#include "points.h"
#include "test_layer.h"
#include "ui/common/touch_button.h"

namespace {

// The smallest concrete operation: the base behaviour only.
class ProbeOpt : public LayerOpt {
 public:
  // The host is kept here and handed over at init, so the contexts written in the tests need not
  // name it. It may be null, as in the source button test.
  explicit ProbeOpt(ProjectLayerOpt* entering = nullptr) : entering_(entering) {}
  void init(const LayerOptContext& context) override {
    // The context arrives const, so the host is filled in on a copy.
    LayerOptContext withHost = context;
    withHost.host = entering_;
    LayerOpt::init(withHost);
    // Called once the base has bound the layer and board.
    afterInit();
  }
  LayerOptFlags displayFlags() const override { return flags; }
  // Draws nothing and notes the board matrix in force during the call, which is how a temporary
  // replacement can be observed.
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override { paintedBoard = boardAffine()->matrix(); }
  // The co_return makes this a coroutine that finishes with a null layer; no test here applies the
  // probe.
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>(); }

  // Returned as they stand on each query. The display mode has to be set before init, while the
  // source button flag may change later, because bottomOpt() reads it when called.
  LayerOptFlags flags;
  AffineTransform::Matrix paintedBoard{};

 private:
  ProjectLayerOpt* entering_;
};

// Tests the view itself first, since findChildren returns descendants and not the widget it is
// called on. Null means that there is no such button, which the source button test relies on.
TouchButton* touchButtonIn(QWidget* view) {
  if (auto* b = dynamic_cast<TouchButton*>(view)) return b;
  for (QWidget* w : view->findChildren<QWidget*>())
    if (auto* b = dynamic_cast<TouchButton*>(w)) return b;
  return nullptr;
}

// A host whose document is shown on a canvas of 800 × 600; the operations here ask it only for that.
class CanvasHost : public ProjectLayerOpt {
 protected:
  std::shared_ptr<Layer> layerOptCurrentLayer() override { return nullptr; }
  int layerOptCurrentIndex() const override { return -1; }
  std::shared_ptr<Layer> layerOptBoard() override { return nullptr; }
  // The expected fit is derived from this size: with a 12 px margin, the free area runs from (12,
  // 12) to (788, 588).
  QSizeF layerOptDisplaySize() const override { return QSizeF(800, 600); }
  QSizeF layerOptCanvasSize() const override { return QSizeF(800, 600); }
  void layerOptRepaint() override {}
  void layerOptFocusLayer(int) override {}
  void layerOptReplaceLayer(int, std::shared_ptr<Layer>) override {}
  void layerOptRefreshUndo() override {}
  ProjectUndoFlags layerOptUndoFlags() override { return {}; }
};

// The board and the layer get different transforms, neither of them the identity, so binding the
// wrong one or resetting one shows up in the comparisons.
struct LayerOptTest : ::testing::Test {
  void SetUp() override {
    board->scale(0.5, 0.5);
    board->leftTranslate(QPointF(10, 20));
    layer->leftTranslate(QPointF(100, 50));
    // Ties the layer to the board. Without it init throws, as the test with a stray layer shows.
    scope.hold(*layer);
  }

  std::shared_ptr<TestLayer> board = std::make_shared<TestLayer>(LayerType::board, QSizeF(1000, 800));
  std::shared_ptr<TestLayer> layer = std::make_shared<TestLayer>(LayerType::image, QSizeF(400, 200));
  // Declared after board because members are initialised in order and this one takes the board.
  BoardScope scope{board};
  CanvasHost host;
  int repaints = 0;
  // Captures the fixture, so the count covers the operations of a test together.
  std::function<void()> countRepaint = [this] { ++repaints; };
};

}  // namespace

TEST_F(LayerOptTest, StartValuesBeforeInit) {
  ProbeOpt op(&host);
  // the base's flags, which ProbeOpt's start from
  const LayerOptFlags base = op.LayerOpt::displayFlags();
  EXPECT_TRUE(base.showMainUnredo);
  EXPECT_FALSE(base.showLayersSwitch);
  EXPECT_FALSE(op.paintOtherLayers());
  EXPECT_FALSE(base.focusLayerOnInit);
  EXPECT_EQ(base.displayMode, DisplayMode::onlyLayer);
  EXPECT_FALSE(base.enableMaskEdit);
  EXPECT_FALSE(base.showSourceButton);
  EXPECT_FALSE(op.showSource());
  EXPECT_EQ(op.maskEditor(), nullptr);
  EXPECT_EQ(op.unredo(), nullptr);
  // The host given to the constructor is not visible until init passes it on.
  EXPECT_EQ(op.host(), nullptr);
  op.repaint();  // harmless before init
}

TEST_F(LayerOptTest, InitBindsTheLayerAndTheBoardInAllLayerDisplay) {
  ProbeOpt op(&host);
  op.flags.displayMode = DisplayMode::allLayer;
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  EXPECT_EQ(op.targetlayer(), layer);
  // Compares addresses, not values: the operation works on the document's own transforms, so
  // panning it moves the document.
  EXPECT_EQ(op.boardAffine(), &board->affine());
  EXPECT_EQ(op.layerAffine(), &layer->affine());
  EXPECT_EQ(op.imgSize(), QSizeF(400, 200));
  EXPECT_EQ(op.imgRect(), QRectF(0, 0, 400, 200));
  EXPECT_EQ(op.boardSize(), QSizeF(1000, 800));
  op.repaint();
  EXPECT_EQ(repaints, 1);
}

TEST_F(LayerOptTest, OnlyLayerDisplayFitsAViewOfItsOwn) {
  // A copy, to compare with after the pan.
  const AffineTransform boardBefore = board->affine();
  ProbeOpt op(&host);
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  // The probe's default display mode is onlyLayer, in which the operation has transforms of its
  // own.
  EXPECT_NE(op.boardAffine(), &board->affine());
  EXPECT_NE(op.layerAffine(), &layer->affine());
  EXPECT_EQ(*op.layerAffine(), AffineTransform());
  // 400×200 into (12, 12)-(788, 588): scale 776 / 400, centred vertically.
  const double s = 776.0 / 400;
  // Width limits the fit, since 776 / 400 = 1.94 is less than 576 / 200 = 2.88. The height becomes
  // 388, so the layer spans 106 to 494 vertically.
  expectNear(op.boardAffine()->transform(QPointF(0, 0)), QPointF(12, 300 - 100 * s));
  expectNear(op.boardAffine()->transform(QPointF(400, 200)), QPointF(788, 300 + 100 * s));
  // Panning the operation's own view leaves the document's view alone.
  op.onMoveStart(MoveEvent{{0, QPointF(0, 0)}, {}, {}});
  op.onMoveUpdate(MoveEvent{{0, QPointF(30, 40)}, {}, {}});
  EXPECT_EQ(board->affine(), boardBefore);
}

TEST_F(LayerOptTest, EnteringTwiceOrWithoutBoardFails) {
  ProbeOpt op(&host);
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  EXPECT_THROW(op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint}), std::logic_error);
  // Once init has run, the image rectangle can no longer be set from outside.
  EXPECT_THROW(op.setImgRect(QRectF(0, 0, 1, 1)), std::logic_error);

  // a layer in no document has no board
  auto stray = std::make_shared<TestLayer>(LayerType::image, QSizeF(400, 200));
  // A fresh operation for each failure, so the exception comes from the bad layer and not from
  // entering twice.
  ProbeOpt lonely(&host);
  EXPECT_THROW(lonely.init({.layer = stray, .undoFlags = {}, .repaint = countRepaint}), std::logic_error);
  ProbeOpt noLayer(&host);
  EXPECT_THROW(noLayer.init({.layer = nullptr, .undoFlags = {}, .repaint = countRepaint}), std::logic_error);
}

TEST_F(LayerOptTest, PanInAllLayerDisplayMovesTheDocumentView) {
  ProbeOpt op(&host);
  op.flags.displayMode = DisplayMode::allLayer;
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  const QPointF origin = board->affine().transform(QPointF(0, 0));
  // The start merely records the point. Returning false asks for no repaint, since nothing has
  // moved.
  EXPECT_FALSE(op.onMoveStart(MoveEvent{{0, QPointF(5, 5)}, {}, {}}));
  EXPECT_TRUE(op.onMoveUpdate(MoveEvent{{0, QPointF(25, -5)}, {}, {}}));
  // Steps are taken from the previous point: (20, -10) and then (5, 5), which add up to the (25,
  // -5) expected below.
  EXPECT_TRUE(op.onMoveUpdate(MoveEvent{{0, QPointF(30, 0)}, {}, {}}));
  expectNear(board->affine().transform(QPointF(0, 0)), origin + QPointF(25, -5));
  // Ends at the last update's point, after the position was already checked.
  EXPECT_TRUE(op.onMoveEnd(MoveEvent{{0, QPointF(30, 0)}, {}, {}}));
}

TEST_F(LayerOptTest, PinchZoomsByTheScaleRatioAboutTheMovingFocalPoint) {
  ProbeOpt op(&host);
  op.flags.displayMode = DisplayMode::allLayer;
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  AffineTransform expected = board->affine();
  EXPECT_FALSE(op.onScaleStart(QPointF(100, 100), QPointF(90, 100), QPointF(110, 100)));
  EXPECT_TRUE(op.onScaleUpdate(ScaleEvent{QPointF(110, 100), 1.2, 0}));
  // The expected view scales about the new focal point first and then shifts by the focal point's
  // movement, here 10 to the right. Swapping the two steps would give another result.
  expected.scale(1.2, 1.2, {.center = QPointF(110, 100)});
  expected.leftTranslate(QPointF(10, 0));
  // The event carries the scale since the start of the pinch, so this step zooms by 1.5 / 1.2 =
  // 1.25 and not by 1.5.
  EXPECT_TRUE(op.onScaleUpdate(ScaleEvent{QPointF(110, 130), 1.5, 0}));
  expected.scale(1.25, 1.25, {.center = QPointF(110, 130)});
  expected.leftTranslate(QPointF(0, 30));
  // Two opposite corners are enough to fix a uniform scale and a shift.
  for (QPointF p : {QPointF(0, 0), QPointF(1000, 800)}) expectNear(board->affine().transform(p), expected.transform(p));
  EXPECT_FALSE(op.onScaleEnd());
}

TEST_F(LayerOptTest, WheelZoomsAboutThePointer) {
  struct Case {
    double dy;
    double factor;
  };
  // A positive delta shrinks the view and a negative one enlarges it. Zero counts as shrinking, so
  // there is no delta that leaves the view alone.
  for (const Case c : {Case{120, 1 / 1.1}, Case{-120, 1.1}, Case{0, 1 / 1.1}}) {
    SCOPED_TRACE(c.dy);
    // The zoom is written into the board, so each case needs a new one that starts at the
    // identity.
    auto b = std::make_shared<TestLayer>(LayerType::board, QSizeF(1000, 800));
    BoardScope s(b);
    s.hold(*layer);
    ProbeOpt op(&host);
    op.flags.displayMode = DisplayMode::allLayer;
    op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
    const QPointF pointer(300, 200);
    EXPECT_TRUE(op.onWheelScrollEvent(PointerScrollEvent{QPointF(0, c.dy), pointer}));
    // The pointer's position stays fixed. With a factor of 1.1 the origin goes to (300, 200) -
    // (330, 220) = (-30, -20).
    expectNear(b->affine().transform(QPointF(0, 0)), pointer - pointer * c.factor);
    // A second point confirms the scale: (100, 0) goes to (80, -20) at a factor of 1.1.
    expectNear(b->affine().transform(QPointF(100, 0)), pointer + (QPointF(100, 0) - pointer) * c.factor);
  }
}

TEST_F(LayerOptTest, TapAsksForARepaintAndDoubleTapDoesNot) {
  ProbeOpt op(&host);
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  // The return value is the request for a repaint, so the counter is not consulted.
  EXPECT_TRUE(op.onTap(TapEvent{0, QPointF(1, 1)}));
  EXPECT_FALSE(op.onDoubleTap(TapEvent{0, QPointF(1, 1)}));
}

TEST_F(LayerOptTest, UninitSilencesLateRepaints) {
  ProbeOpt op(&host);
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  EXPECT_EQ(op.host(), &host);
  // Stands for a callback that finishes after the operation has been left.
  auto late = [&op] { op.repaint(); };
  late();
  op.leave();
  late();
  // The call before leave() counted and the one after it did not, so leaving drops the repaint
  // callback.
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(op.host(), nullptr);
}

// An operation with a history of its own makes it on the undo flags it was entered with, and on no others.
TEST_F(LayerOptTest, OwnHistoryFollowsTheFlagsOfItsContext) {
  struct HistoryOpt : ProbeOpt {
    using ProbeOpt::ProbeOpt;
    void init(const LayerOptContext& context) override {
      // The base has to be initialised first, because the history is made on the undo flags that
      // the context brings.
      ProbeOpt::init(context);
      makeOwnHistory();
    }
  };
  // Both start as true, so finding them false proves that the new history wrote to them.
  const ProjectUndoFlags flags{std::make_shared<Notifier<bool>>(true), std::make_shared<Notifier<bool>>(true)};
  HistoryOpt op(&host);
  op.init({.layer = layer, .undoFlags = flags, .repaint = countRepaint});
  ASSERT_NE(op.unredo(), nullptr);
  // a new history has nothing to undo or redo, and says so on the flags it was given
  EXPECT_FALSE(flags.undoAble->value());
  EXPECT_FALSE(flags.redoAble->value());
  EXPECT_EQ(op.undoFlags().undoAble, flags.undoAble);

  HistoryOpt orphan(&host);
  // Without flags there is nothing to report to, and making a history throws instead of using some
  // other flags.
  EXPECT_THROW(orphan.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint}), std::logic_error);
}

TEST_F(LayerOptTest, PaintThroughUsesTheGivenBoardTransformForOneCall) {
  ProbeOpt op(&host);
  op.flags.displayMode = DisplayMode::allLayer;
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  AffineTransform exportBoard;
  exportBoard.scale(2, 2);
  // Has to outlive the painter. Its pixels are left unset, which does not matter because the
  // probe's paint draws nothing.
  QImage image(10, 10, QImage::Format_RGBA8888_Premultiplied);
  QPainter painter(&image);
  CanvasPlus canvas(&painter);
  op.paintThrough(canvas, exportBoard, op.boardSize());
  EXPECT_EQ(op.paintedBoard, exportBoard.matrix());
  // After the call the operation points at the document's own transform again, so an export does
  // not disturb the view.
  EXPECT_EQ(op.boardAffine(), &board->affine());
}

TEST_F(LayerOptTest, SourceButtonShowsTheUntouchedLayerWhileHeld) {
  // the button reaches its operation through a weak reference
  const auto owned = std::make_shared<ProbeOpt>();
  ProbeOpt& op = *owned;
  op.init({.layer = layer, .undoFlags = {}, .repaint = countRepaint});
  // The flag is still off, so the view must contain no such button.
  EXPECT_EQ(touchButtonIn(op.bottomOpt().get()), nullptr);
  op.flags.showSourceButton = true;
  auto view = op.bottomOpt();
  TouchButton* button = touchButtonIn(view.get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Source");
  view->resize(160, 40);
  view->show();
  // QTest expects coordinates local to the widget that is clicked, so the view's centre is mapped
  // into the button.
  const QPoint centre = button->mapFrom(view.get(), view->rect().center());
  QTest::mousePress(button, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(op.showSource());
  // Pressing and releasing each ask for one repaint, since both change what is shown.
  EXPECT_EQ(repaints, 1);
  QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
  EXPECT_FALSE(op.showSource());
  EXPECT_EQ(repaints, 2);
}

TEST(LayerOptWidgetDataTest, IconIsAToolkitIconOrOneOfTheProgramsIcons) {
  // Gives a null operation, which is enough because the widget data is examined and nothing is
  // entered.
  auto factory = [] { return std::shared_ptr<LayerOpt>(); };
  const LayerOptWidgetData glyph(IconGlyph::material("tune"), "Adjust", factory, LayerOptType::Adjust);
  EXPECT_EQ(glyph.iconData, IconGlyph::material("tune"));
  // Exactly one of the two icon fields is filled, depending on the type passed to the constructor.
  EXPECT_FALSE(glyph.iconFontNames.has_value());
  EXPECT_EQ(glyph.type, LayerOptType::Adjust);
  EXPECT_EQ(glyph.title(), "Adjust");

  const LayerOptWidgetData named(IconNames::correction, "Correction", factory, LayerOptType::Correction);
  EXPECT_FALSE(named.iconData.has_value());
  EXPECT_EQ(named.iconFontNames, IconNames::correction);

  try {
    LayerOptWidgetData bad(42, "Bad", factory, LayerOptType::Crop);
    // Reached when the constructor accepts the integer, which would otherwise go unnoticed.
    ADD_FAILURE() << "an icon of another kind must be refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unsupport type with 42");
  }
}

TEST(LayerOptTypeTest, DeclarationOrderAndNames) {
  const std::vector<std::pair<LayerOptType, const char*>> expected = {{LayerOptType::Crop, "Crop"},
                                                                      {LayerOptType::Adjust, "Adjust"},
                                                                      {LayerOptType::Cutout, "Cutout"},
                                                                      {LayerOptType::Filters, "Filters"},
                                                                      {LayerOptType::Transform, "Transform"},
                                                                      {LayerOptType::Reshape, "Reshape"},
                                                                      {LayerOptType::Heal, "Heal"},
                                                                      {LayerOptType::Blur, "Blur"},
                                                                      {LayerOptType::Stamp, "Stamp"},
                                                                      {LayerOptType::BoardResize, "BoardResize"},
                                                                      {LayerOptType::Correction, "Correction"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    // The position in the table is the expected value: Crop is 0, Heal 6 and Correction 10.
    // Inserting a type anywhere but at the end shifts those after it and fails here.
    EXPECT_EQ(static_cast<size_t>(expected[i].first), i);
    EXPECT_EQ(enumName(expected[i].first), expected[i].second);
  }
  EXPECT_EQ(static_cast<int>(DisplayMode::none), 0);
  EXPECT_EQ(static_cast<int>(DisplayMode::onlyLayer), 1);
  EXPECT_EQ(static_cast<int>(DisplayMode::allLayer), 2);
}
