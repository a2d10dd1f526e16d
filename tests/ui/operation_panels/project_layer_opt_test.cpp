/*
 * Drives ProjectLayerOpt through entering, cancelling, applying and refusing a layer operation,
 * with a fake on either side of it. FakeOpt plays the operation and appends the calls it gets to a
 * string list, while FakeProject plays the document and notes what the host asks of it. The host
 * tests enter through enterLayerOpt with an entry built by entryOf, act through the host's own
 * methods, then compare the trace, the requests and the board's transform. An operation and its
 * mask editor write to the same trace, told apart by a name prefix. The last test reads the menu
 * lists and needs no host.
 */
#include "draw_engine/project/project_layer_opt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/unredo_manager.h"
#include "test_layer.h"
#include "test_support.h"
#include "texts/failure.h"
#include "ui/common/ez_dialog.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/operation_panels/panel_utils.h"

namespace {

// Records what reaches it; its flags and its apply are set by the test.
class FakeOpt : public LayerOptMaskEditor {
 public:
  // The defaults describe an operation that has its own history and focuses its layer, so a test
  // names only the fields it changes.
  struct Config {
    DisplayMode displayMode = DisplayMode::allLayer;
    bool focusLayerOnInit = true;
    bool showMainUnredo = true;
    bool ownHistory = true;
    bool withMaskEditor = false;
  };
  // The trace is borrowed, not owned. Because uninit writes to it too, the list has to live longer
  // than the operation.
  explicit FakeOpt(Config config, QStringList* trace, QString name = "op")
      : config_(config), trace_(trace), name_(std::move(name)) {}

  // The history is made before the mask editor so that unredo() has something to hand over: the
  // editor shares the operation's steps instead of keeping its own. The editor is a second FakeOpt
  // on the same trace, named "editor".
  void init(const LayerOptContext& context) override {
    LayerOpt::init(context);
    if (config_.ownHistory) makeOwnHistory();
    if (config_.withMaskEditor) {
      setMaskEditor(std::make_shared<FakeOpt>(Config{}, trace_, "editor"));
      maskEditor()->init(context, unredo());
    }
    afterInit();
  }
  // The form used for a mask editor. The role is set first, so displayFlags answers as an editor
  // from the base init onwards, and the history comes from the owning operation.
  void init(const LayerOptContext& context, std::shared_ptr<UnredoManager> history) override {
    asEditor_ = true;
    LayerOpt::init(context);
    setUnredo(std::move(history));
    afterInit();
  }
  // As an editor it ignores config_ and sets the display mode alone, leaving the other flags at
  // their defaults.
  LayerOptFlags displayFlags() const override {
    if (asEditor_) return {.displayMode = DisplayMode::allLayer};
    return {.showMainUnredo = config_.showMainUnredo,
            .focusLayerOnInit = config_.focusLayerOnInit,
            .displayMode = config_.displayMode,
            .enableMaskEdit = config_.withMaskEditor};
  }
  void paintToCanvas(QPainter&, bool) override {}
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
  // The trace entry is written before the throw, so a failed attempt is counted as well. With
  // applyError unset, a null applyResult gives a null layer, which stands for an apply that has
  // nothing to replace.
  QCoro::Task<std::shared_ptr<Layer>> apply() override {
    trace_->append(name_ + " apply");
    if (applyError) throw tenvo::Failure(&S::remove_failed, {}, applyError);
    co_return std::shared_ptr<Layer>(applyResult);  // a copy: QCoro moves from a returned lvalue
  }
  ViewPtr bottomWidget() override {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name_ + "Bottom");
    return toView(std::move(w));
  }
  ViewPtr headerWidget() override {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name_ + "Header");
    return toView(std::move(w));
  }
  void uninit() override {
    trace_->append(name_ + " uninit");
    LayerOpt::uninit();
  }

  // The base handler is an argument of log, so it has finished by the time the entry is appended,
  // and its answer is passed on unchanged.
  bool onTap(const TapEvent& e) override { return log("tap", LayerOpt::onTap(e)); }
  bool onDoubleTap(const TapEvent& e) override { return log("doubleTap", LayerOpt::onDoubleTap(e)); }
  bool onMoveStart(const MoveEvent& e) override { return log("moveStart", LayerOpt::onMoveStart(e)); }
  bool onMoveUpdate(const MoveEvent& e) override { return log("moveUpdate", LayerOpt::onMoveUpdate(e)); }
  // Answers a fixed false without calling the base, so a test can tell this answer from the true
  // that the host gives for the same gesture in mask edit mode.
  bool onMoveEnd(const MoveEvent&) override { return log("moveEnd", false); }
  bool onScaleStart(QPointF f, QPointF a, QPointF b) override {
    return log("scaleStart", LayerOpt::onScaleStart(f, a, b));
  }
  // The comma operator runs the base, drops its answer and yields false. The wheel handler does
  // the same, and for the same reason as onMoveEnd.
  bool onScaleUpdate(const ScaleEvent& e) override { return log("scaleUpdate", (LayerOpt::onScaleUpdate(e), false)); }
  bool onScaleEnd() override { return log("scaleEnd", LayerOpt::onScaleEnd()); }
  bool onWheelScrollEvent(const PointerScrollEvent& e) override {
    return log("wheel", (LayerOpt::onWheelScrollEvent(e), false));
  }

  std::shared_ptr<Layer> applyResult;
  const char* applyError = nullptr;

 private:
  // The prefix separates "op tap" from "editor tap" in the shared list.
  bool log(const char* what, bool answer) {
    trace_->append(name_ + " " + what);
    return answer;
  }
  Config config_;
  bool asEditor_ = false;
  QStringList* trace_;
  QString name_;
};

// The document side of the host: a board, its layers and a record of what the host asked of it.
class FakeProject : public ProjectLayerOpt {
 public:
  // Index 0 is the board and index 1 a 200×100 image. The board starts at scale 0.5 so that a
  // restored view cannot be mistaken for an untouched identity transform. The body may use
  // document_ although it is declared last, since all members are built before the body runs.
  FakeProject() {
    board->scale(0.5, 0.5);
    layers = {board, std::make_shared<TestLayer>(LayerType::image, QSizeF(200, 100))};
    document_->board = board;
    document_->canvas = displaySize;
    for (const auto& l : layers) l->setHost(document_);
  }

  std::shared_ptr<TestLayer> board = std::make_shared<TestLayer>(LayerType::board, QSizeF(1000, 800));
  std::vector<std::shared_ptr<Layer>> layers;
  // Index into layers: 1 picks the image, 0 the board.
  int current = 1;
  QSizeF displaySize{800, 600};
  int repaints = 0;
  int refreshes = 0;
  QStringList asked;
  // These two notifiers reach the host through layerOptUndoFlags. While an operation with its own
  // history runs they show that history, and layerOptRefreshUndo puts the project's values back.
  std::shared_ptr<Notifier<bool>> undoAble = std::make_shared<Notifier<bool>>(true);
  std::shared_ptr<Notifier<bool>> redoAble = std::make_shared<Notifier<bool>>(false);
  // what the layers ask of their document
  const std::shared_ptr<TestHost> document_ = std::make_shared<TestHost>();

 protected:
  std::shared_ptr<Layer> layerOptCurrentLayer() override { return layers.at(size_t(current)); }
  int layerOptCurrentIndex() const override { return current; }
  std::shared_ptr<Layer> layerOptBoard() override { return board; }
  QSizeF layerOptDisplaySize() const override { return displaySize; }
  QSizeF layerOptCanvasSize() const override { return displaySize; }
  void layerOptRepaint() override { ++repaints; }
  // Scaling by 3 about the middle of the 800×600 display changes the transform visibly, so the
  // tests notice if the view is saved after the focus or not restored on leaving.
  void layerOptFocusLayer(int index) override {
    asked << QString("focus %1").arg(index);
    board->scale(3, 3, {.center = QPointF(400, 300)});
  }
  void layerOptReplaceLayer(int index, std::shared_ptr<Layer> layer) override {
    asked << QString("replace %1").arg(index);
    layers.at(size_t(index)) = std::move(layer);
  }
  void layerOptRefreshUndo() override {
    ++refreshes;
    undoAble->set(true);  // the project's own history has one step
    redoAble->set(false);
  }
  ProjectUndoFlags layerOptUndoFlags() override { return {undoAble, redoAble}; }
};

// Builds the menu entry through which the host makes its operation. The factory keeps its own copy
// of the config but only pointers to trace and made, so both must still exist when the operation
// is entered. Through made the test shares ownership and can look at the operation after the host
// has let go of it; null means the test does not need it.
std::shared_ptr<const LayerOptWidgetData> entryOf(FakeOpt::Config config, QStringList* trace,
                                                  std::shared_ptr<FakeOpt>* made = nullptr,
                                                  LayerOptType type = LayerOptType::Adjust) {
  return std::make_shared<LayerOptWidgetData>(
      IconGlyph::material("tune"), "Fake",
      [config, trace, made]() -> std::shared_ptr<LayerOpt> {
        auto op = std::make_shared<FakeOpt>(config, trace);
        if (made) *made = op;
        return op;
      },
      type);
}

// Gives an empty string when no dialog is open, so a missing dialog shows up as a failed
// comparison and the parameters are not read.
QString dialogMessage() { return EZDialog::isOpen() ? EZDialog::currentParams()->message : QString(); }

void closeDialog() {
  if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
}

// The search goes by object name, so the host's leave button has to keep the name "LayerOptLeave".
QAbstractButton* buttonNamed(QWidget* bar, const char* name) {
  return bar->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

struct HostTest : ::testing::Test {
  // The dialog state belongs to EZDialog and not to the fixture, so a dialog left open here would
  // still be open in the next test.
  void TearDown() override { closeDialog(); }
  QStringList trace;  // outlives the project, whose operations write to it
  FakeProject project;
};

}  // namespace

TEST_F(HostTest, EnteringSavesTheViewFocusesTheLayerAndCancelPutsItBack) {
  const AffineTransform before = project.board->affine();
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({.showMainUnredo = false}, &trace, &op));
  ASSERT_TRUE(project.isInLayerOpt());
  EXPECT_EQ(project.layerOptNt.value(), op);
  EXPECT_EQ(op->targetlayer(), project.layers[1]);
  // The focus has already scaled the board by 3 at this point, so equality shows that the view was
  // saved ahead of it.
  EXPECT_EQ(project.savedBoardAffine, before);
  EXPECT_EQ(project.asked, QStringList({"focus 1"}));
  EXPECT_FALSE(project.showUnredoNt.value());
  // The flag started as true, so false means the host has switched it over to the operation's
  // history.
  EXPECT_FALSE(project.undoAble->value());  // the operation's own, empty history
  EXPECT_EQ(project.layerOptDisplayMode(), DisplayMode::allLayer);
  EXPECT_EQ(project.repaints, 1);

  // Moves the view once more after the focus, so that cancelling has to go back past both changes.
  project.layerOptOnWheelScrollEvent(PointerScrollEvent{QPointF(0, -1), QPointF(10, 10)});
  EXPECT_NE(project.board->affine(), before);
  auto bar = project.layerOptBottomOpt();
  // Outside mask edit mode this button cancels the operation: the saved view is put back and then
  // cleared, and the undo flags return to the project's.
  buttonNamed(bar.get(), "LayerOptLeave")->click();
  EXPECT_FALSE(project.isInLayerOpt());
  EXPECT_EQ(project.board->affine(), before);
  EXPECT_FALSE(project.savedBoardAffine.has_value());
  EXPECT_TRUE(project.showUnredoNt.value());
  EXPECT_TRUE(project.undoAble->value());
  EXPECT_EQ(project.layerOptDisplayMode(), DisplayMode::none);
  EXPECT_TRUE(trace.contains("op uninit"));
}

TEST_F(HostTest, BeforeTheFirstFrameNoViewIsSavedOrRestored) {
  // An empty display size stands for a host that has not been laid out yet.
  project.displaySize = QSizeF();
  enterLayerOpt(project, entryOf({}, &trace));
  EXPECT_FALSE(project.savedBoardAffine.has_value());
  EXPECT_TRUE(project.asked.isEmpty());  // no focus either
  project.layerOptOnMoveStart(MoveEvent{{0, QPointF(0, 0)}, {}, {}});
  project.layerOptOnMoveUpdate(MoveEvent{{0, QPointF(40, 0)}, {}, {}});
  const AffineTransform panned = project.board->affine();
  // Entering with null data leaves the running operation. As no view was saved, there is nothing
  // to put back and the board keeps the transform it has now.
  enterLayerOpt(project, nullptr);
  EXPECT_EQ(project.board->affine(), panned);
}

TEST_F(HostTest, ApplyReplacesTheLayerAsOneStepAndLeaves) {
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({}, &trace, &op));
  auto result = std::make_shared<TestLayer>(LayerType::image, QSizeF(200, 100));
  op->applyResult = result;
  // Read before applying, because leaving clears savedBoardAffine.
  const AffineTransform saved = *project.savedBoardAffine;
  runTask(applyLayerOptShown(project));
  // The focus comes from entering. A single "replace 1" shows that the result reaches the document
  // in one request.
  EXPECT_EQ(project.asked, QStringList({"focus 1", "replace 1"}));
  EXPECT_EQ(project.layers[1], result);
  EXPECT_FALSE(project.isInLayerOpt());
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(project.board->affine(), saved);
  EXPECT_TRUE(project.undoAble->value());
  runTask(applyLayerOptShown(project));  // nothing current: nothing happens
  EXPECT_EQ(trace.count("op apply"), 1);
}

TEST_F(HostTest, ApplyWithoutResultReplacesNothing) {
  enterLayerOpt(project, entryOf({.displayMode = DisplayMode::allLayer}, &trace, nullptr, LayerOptType::Adjust));
  const auto layerBefore = project.layers[1];
  // applyResult was not set, so apply returns null. The host must still leave the operation, but
  // without asking the document for a replacement.
  runTask(applyLayerOptShown(project));
  EXPECT_EQ(project.layers[1], layerBefore);
  EXPECT_FALSE(project.asked.contains("replace 1"));
  EXPECT_FALSE(project.isInLayerOpt());
}

TEST_F(HostTest, FailedApplyShowsTheErrorAndKeepsLayerAndOperation) {
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({}, &trace, &op));
  op->applyError = "render failed";
  const auto layerBefore = project.layers[1];
  runTask(applyLayerOptShown(project));
  EXPECT_EQ(project.layers[1], layerBefore);
  EXPECT_EQ(project.layerOptNt.value(), op);
  // The operation stays current after the failure, so the applying state has to be cleared for the
  // second attempt further down to run.
  EXPECT_FALSE(project.isApplyingLayerOpt());
  // The user sees the text that the Failure points to, not its detail string "render failed".
  EXPECT_EQ(dialogMessage(), S::current().remove_failed);
  EXPECT_FALSE(EZDialog::currentParams()->showCancel);  // the error form, not the loading one
  EXPECT_TRUE(EZDialog::currentParams()->showConfirm);
  closeDialog();
  // The user can try again once the fault is gone.
  op->applyError = nullptr;
  op->applyResult = std::make_shared<TestLayer>(LayerType::image, QSizeF(200, 100));
  // Runs the same operation again, with no new entry, which works only because the failure left it
  // in place.
  runTask(applyLayerOptShown(project));
  EXPECT_EQ(project.layers[1], op->applyResult);
}

TEST_F(HostTest, UndoAndRedoActInTheOperationsHistoryWhileItRuns) {
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({}, &trace, &op));
  ASSERT_TRUE(project.layerOptHasUnredo());
  int value = 0;
  // The first coroutine undoes the step and the second redoes it. The test makes the change itself
  // afterwards by setting value to 1.
  op->unredo()->addOptByName(
      "Adjust",
      [&value]() -> QCoro::Task<void> {
        value = 0;
        co_return;
      },
      [&value]() -> QCoro::Task<void> {
        value = 1;
        co_return;
      });
  value = 1;
  EXPECT_TRUE(project.undoAble->value());
  EXPECT_TRUE(runTask(project.layerOptUndo()));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(project.redoAble->value());
  EXPECT_TRUE(runTask(project.layerOptRedo()));
  EXPECT_EQ(value, 1);
  enterLayerOpt(project, nullptr);
  // The steps went with the operation; the flags show the project's history again.
  EXPECT_FALSE(project.layerOptHasUnredo());
  EXPECT_TRUE(project.undoAble->value());
  EXPECT_FALSE(project.redoAble->value());
  // With no operation current, the host answers false, and the project's history is not used in
  // its place.
  EXPECT_FALSE(runTask(project.layerOptUndo()));
}

TEST_F(HostTest, MaskEditModeSendsGesturesAndBarsToTheMaskEditor) {
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({.withMaskEditor = true}, &trace, &op));
  // name is the word FakeOpt logs for the gesture, so it serves both as the label of a failure and
  // as the expected trace entry. answerInMaskEdit is what the host returns, which can differ from
  // what the editor answered.
  struct Row {
    const char* name;
    std::function<bool()> call;
    bool answerInMaskEdit;
  };
  // The rows run in order on one editor whose base handlers are called too, so each start stands
  // before its update and end.
  const std::vector<Row> rows = {
      {"tap",
       [&] {
         return project.layerOptOnTap({0, {1, 1}});
       },
       true},
      {"moveStart",
       [&] {
         return project.layerOptOnMoveStart({{0, {1, 1}}, {}, {}});
       },
       false},
      {"moveUpdate",
       [&] {
         return project.layerOptOnMoveUpdate({{0, {2, 2}}, {}, {}});
       },
       true},
      {"moveEnd",
       [&] {
         return project.layerOptOnMoveEnd({{0, {2, 2}}, {}, {}});
       },
       true},
      {"scaleStart",
       [&] {
         return project.layerOptOnScaleStart({5, 5}, {4, 5}, {6, 5});
       },
       false},
      {"scaleUpdate",
       [&] {
         return project.layerOptOnScaleUpdate({{5, 5}, 1.1, 0});
       },
       true},
      {"scaleEnd", [&] { return project.layerOptOnScaleEnd(); }, false},
      {"wheel",
       [&] {
         return project.layerOptOnWheelScrollEvent({{0, 1}, {5, 5}});
       },
       true},
  };
  project.setMaskEditMode(true);
  ASSERT_TRUE(project.isMaskEditMode());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    trace.clear();
    EXPECT_EQ(r.call(), r.answerInMaskEdit);
    // Comparing the whole list also proves that the operation itself received nothing and that the
    // gesture arrived once.
    EXPECT_EQ(trace, QStringList({QString("editor ") + r.name}));
  }
  trace.clear();
  // A double tap is dropped in mask edit mode: neither the editor nor the operation hears of it.
  EXPECT_FALSE(project.layerOptOnDoubleTap({0, {1, 1}}));
  EXPECT_TRUE(trace.isEmpty());
  EXPECT_EQ(project.layerOptBottomBar()->objectName(), "editorBottom");
  EXPECT_EQ(project.layerOptHeaderWidget()->objectName(), "editorHeader");

  // The leave button goes back to the operation instead of cancelling it.
  auto bar = project.layerOptBottomOpt();
  // The button carries the title of the entry, naming the operation it leads back to.
  EXPECT_EQ(buttonNamed(bar.get(), "LayerOptLeave")->text(), "Fake");
  buttonNamed(bar.get(), "LayerOptLeave")->click();
  EXPECT_FALSE(project.isMaskEditMode());
  EXPECT_TRUE(project.isInLayerOpt());
  trace.clear();
  EXPECT_TRUE(project.layerOptOnTap({0, {1, 1}}));
  EXPECT_EQ(trace, QStringList({"op tap"}));
  EXPECT_EQ(project.layerOptBottomBar()->objectName(), "opBottom");
  trace.clear();
  EXPECT_FALSE(project.layerOptOnMoveEnd({{0, {2, 2}}, {}, {}}));  // the operation's own answer
  // The table expects true for this gesture in mask edit mode. Outside it, the host returns the
  // false that FakeOpt gives.
  EXPECT_FALSE(project.layerOptOnScaleUpdate({{5, 5}, 1.1, 0}));
}

TEST_F(HostTest, MaskEditModeNeedsAMaskEditor) {
  enterLayerOpt(project, entryOf({}, &trace));
  // The operation has no editor to take the gestures, so the request has to leave the mode off.
  project.setMaskEditMode(true);
  EXPECT_FALSE(project.isMaskEditMode());
}

TEST_F(HostTest, RefusedStartsShowAClearErrorAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeProject&)> setUp;
    LayerOptType type;
    const char* message;
  };
  // The messages begin with "Fake", the title given by entryOf. The cases cover an empty size, a
  // wrong layer kind, and the board and image requirements in both directions.
  const std::vector<Case> cases = {
      {"empty layer", [](FakeProject& p) { p.layers[1]->setSize(QSizeF(0, 0)); }, LayerOptType::Adjust,
       "The layer is empty"},
      {"colour layer",
       [](FakeProject& p) { p.layers[1] = std::make_shared<TestLayer>(LayerType::color, QSizeF(10, 10)); },
       LayerOptType::Filters, "Fake works on image layers only"},
      {"board for an image operation", [](FakeProject& p) { p.current = 0; }, LayerOptType::Adjust,
       "Fake works on image layers only"},
      {"image layer for board resize", [](FakeProject&) {}, LayerOptType::BoardResize, "Fake works on the board only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a project of its own, since setUp changes the layers or the current index.
    FakeProject p;
    c.setUp(p);
    const AffineTransform before = p.board->affine();
    enterLayerOpt(p, entryOf({}, &trace, nullptr, c.type));
    EXPECT_FALSE(p.isInLayerOpt());
    EXPECT_EQ(p.layerOptData, nullptr);
    EXPECT_EQ(p.board->affine(), before);
    EXPECT_EQ(dialogMessage(), c.message);
    // Closed within the loop so that the next case reads the message of its own dialog.
    closeDialog();
  }
}

TEST_F(HostTest, HiddenLayerMayBeEdited) {
  project.layers[1]->setVisibility(false);
  // Visibility is no ground for refusal, unlike an empty size or the wrong kind of layer.
  enterLayerOpt(project, entryOf({}, &trace));
  EXPECT_TRUE(project.isInLayerOpt());
}

TEST_F(HostTest, RefitFollowsTheOperationsDisplay) {
  // With no operation running there is nothing to refit, and the answer is false.
  EXPECT_FALSE(project.layerOptSetDrawBoardDisplaySize());
  std::shared_ptr<FakeOpt> op;
  enterLayerOpt(project, entryOf({.displayMode = DisplayMode::onlyLayer}, &trace, &op));
  // Taking 12 off each side leaves 400×200. Both 400 / 200 and 200 / 100 give 2, so the layer
  // fills the space in width and height alike.
  project.displaySize = QSizeF(424, 224);
  EXPECT_TRUE(project.layerOptSetDrawBoardDisplaySize());
  // 200×100 into (12, 12)-(412, 212): scale 2.
  EXPECT_EQ(op->boardAffine()->transform(QPointF(200, 100)), QPointF(412, 212));
  // In onlyLayer mode the operation's own board transform is fitted, so the project is not asked
  // to focus even though focusLayerOnInit is true by default.
  EXPECT_TRUE(project.asked.isEmpty());
  enterLayerOpt(project, nullptr);

  enterLayerOpt(project, entryOf({.focusLayerOnInit = true}, &trace));
  // Entering has already asked for the focus once; clearing the list makes the next check count
  // the refit alone.
  project.asked.clear();
  EXPECT_TRUE(project.layerOptSetDrawBoardDisplaySize());
  EXPECT_EQ(project.asked, QStringList({"focus 1"}));
}

TEST(LayerOptListTest, MenusOfTheLayerKinds) {
  QList<LayerOptType> image;
  for (const auto& e : layerOptListFor(LayerType::image)) image << e->type;
  // The menu order, among the operations this build has.
  const QList<LayerOptType> order = {LayerOptType::Crop,      LayerOptType::Adjust, LayerOptType::Cutout,
                                     LayerOptType::Reshape,   LayerOptType::Blur,   LayerOptType::Filters,
                                     LayerOptType::Heal,      LayerOptType::Stamp,  LayerOptType::Transform,
                                     LayerOptType::Correction};
  // Starting at -1 makes the first comparison strict as well. indexOf gives -1 for a type outside
  // the order, which can never exceed last, and a repeated type fails too. Gaps are allowed: Crop
  // at 0 followed by Cutout at 2 passes.
  int last = -1;
  for (LayerOptType t : image) {
    const int at = order.indexOf(t);
    EXPECT_GT(at, last);
    last = at;
  }
  for (LayerOptType t : {LayerOptType::Cutout, LayerOptType::Reshape, LayerOptType::Heal, LayerOptType::Stamp})
    EXPECT_TRUE(image.contains(t));
  EXPECT_TRUE(layerOptListFor(LayerType::color).empty());
  for (const auto& e : layerOptListFor(LayerType::board)) EXPECT_EQ(e->type, LayerOptType::BoardResize);
  // Compares addresses, not contents: two calls must hand out the same list, so that references
  // into the map stay usable between calls.
  EXPECT_EQ(&layerOptMap().at(LayerType::image), &layerOptMap().at(LayerType::image));
}
