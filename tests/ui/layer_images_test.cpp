#include "ui/layer_images/layer_images.h"

#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <set>

#include "dialog_driver.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/layer_opt/corp/rect_frame_opt.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/unredo_manager.h"
#include "editor_env.h"
#include "editor_page.h"
#include "manual_clock.h"
#include "qt_print.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/custom_paint_button.h"
#include "ui/common/focus_ring.h"
#include "ui/common/icon_switch_button.h"
#include "ui/common/pickers.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/round_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_bottom_bar.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_button.h"
#include "ui/layer_images/layer_list.h"
#include "ui/layer_images/layer_widget.h"
#include "ui/layer_images/layers_panel.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/operation_panels/cutout/cutout_bottom_widget.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/operation_panels/panel_utils.h"
#include "ui/routes.h"
#include "ui/save_confirm.h"
#include "ui/termination_signals.h"

namespace {

// An operation that shows a header and a middle view and records its flags' effects.
class StubOpt : public LayerOpt {
 public:
  struct Flags {
    bool showMainUnredo = true;
    bool showLayersSwitch = false;
    bool enableMaskEdit = false;
  };
  explicit StubOpt(Flags flags) : flags_(flags) {}

  void init(const LayerOptContext& context) override {
    LayerOpt::init(context);
    if (flags_.enableMaskEdit) setMaskEditor(std::make_shared<Editor>());
    if (maskEditor()) maskEditor()->init(context, nullptr);
    afterInit();
  }
  LayerOptFlags displayFlags() const override {
    return {.showMainUnredo = flags_.showMainUnredo,
            .showLayersSwitch = flags_.showLayersSwitch,
            .displayMode = DisplayMode::allLayer,
            .enableMaskEdit = flags_.enableMaskEdit};
  }
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>{}; }
  ViewPtr bottomWidget() override { return toView(named("StubBottom")); }
  ViewPtr headerWidget() override {
    auto w = named("StubHeader");
    w->setFixedHeight(60);
    return toView(std::move(w));
  }
  ViewPtr canvasBottomMidWidget() override {
    auto w = named("StubMiddle");
    w->setFixedSize(40, 30);
    return toView(std::move(w));
  }

 private:
  // The smallest mask editor: one that draws nothing.
  class Editor : public LayerOptMaskEditor {
   public:
    void init(const LayerOptContext& context, std::shared_ptr<UnredoManager>) override {
      LayerOpt::init(context);
      afterInit();
    }
    LayerOptFlags displayFlags() const override { return {.displayMode = DisplayMode::allLayer}; }
    void paintToCanvas(QPainter&, bool) override {}
    void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
    QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>{}; }
    ViewPtr bottomWidget() override { return toView(named("EditorBottom")); }
  };
  static std::unique_ptr<QWidget> named(const char* name) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name);
    return w;
  }
  Flags flags_;
};

std::shared_ptr<const LayerOptWidgetData> stubEntry(StubOpt::Flags flags) {
  return std::make_shared<LayerOptWidgetData>(
      IconGlyph::material("tune"), "Stub", [flags] { return std::make_shared<StubOpt>(flags); }, LayerOptType::Adjust);
}

// Sends a key to the window's input as the platform would, repeats included.
void sendKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods, bool repeat = false) {
  const QString text = key == Qt::Key_Escape ? QString(QChar(27)) : key == Qt::Key_Z ? "z" : "y";
  qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, mods, text, repeat);
  qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, mods, text, repeat);
  QCoreApplication::processEvents();
}

QStringList buttonTitles(EditorBottomBar* bar) {
  QStringList titles;
  auto* list = findTyped<BottomButtonBar>(bar->box());
  if (!list) return titles;
  for (QWidget* v : list->entryViews()) {
    if (auto* b = dynamic_cast<BottomBarIconButton*>(v)) titles << b->labelView()->text();
  }
  return titles;
}

QStringList entryTitles(LayerType type) {
  QStringList titles;
  for (const auto& e : layerOptListFor(type)) titles << e->title();
  return titles;
}

// Answers the project-name question once, as soon as it is on screen (looked for every 20 ms): with Escape, or
// with its Discard button.
class NameQuestionAnswer {
 public:
  explicit NameQuestionAnswer(bool dismiss) {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, [this, dismiss] {
      GetProjectNameDialog* d = shownNameDialog();
      if (!d || asked) return;
      asked = true;
      if (dismiss) {
        QTest::keyClick(d, Qt::Key_Escape);
      } else {
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton, {}, d->cancelButton()->rect().center());
      }
    });
    poll_.start();
  }

  bool asked = false;

 private:
  QTimer poll_;
};

// A key as the user presses it: to the focused control, or to the window while none has the focus.
void pressKey(QWidget& window, Qt::Key k) {
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused ? focused : &window, k);
}

// Whether the focus ring stands round this control.
bool showsTheRing(const QWidget* focused) {
  return FocusRing::current() && FocusRing::current()->parentWidget() == focused;
}

// A control as a failed focus check names it.
std::string controlName(const QWidget* w) {
  return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
}

}  // namespace

class LayerImagesTest : public EditorEnv {};

TEST_F(LayerImagesTest, CanvasPaintsOnEveryRepaintAndPublishesItsSize) {
  projectWith({kRed});
  PageWindow w;
  EditorPainter* canvas = w.canvas();
  EXPECT_EQ(canvasSizeNt().value(), QSizeF(canvas->size()));
  EXPECT_EQ(w.project().displaySize(), QSizeF(canvas->size()));
  const int painted = canvas->paintCount();
  w.project().repaint();
  ASSERT_TRUE(waitUntil([&] { return canvas->paintCount() > painted; }));
  int heard = 0;
  auto listen = canvasSizeNt().addListener([&] { ++heard; });
  // a repaint at the same size does not tell the listeners
  const int before = canvas->paintCount();
  w.project().repaint();
  ASSERT_TRUE(waitUntil([&] { return canvas->paintCount() > before; }));
  drainEvents();
  EXPECT_EQ(heard, 0);
  w.window.resize(900, 700);
  ASSERT_TRUE(waitUntil([&] { return canvasSizeNt().value() == QSizeF(canvas->size()); }));
  EXPECT_EQ(heard, 1);
}

TEST_F(LayerImagesTest, ControlZAndControlYStepThroughTheHistory) {
  auto project = projectWith({kRed, kGreen});
  PageWindow w;
  const size_t steps = project->unredoManager->records().size();
  project->setLayerVisibility(1, false);
  project->setLayerVisibility(2, false);
  settle(*project);
  // Control+Shift+Z and Control+Alt+Y are not the keys
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  settle(*project);
  EXPECT_FALSE(project->layers()[2]->visibility());
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
  settle(*project);
  EXPECT_TRUE(project->layers()[2]->visibility());
  EXPECT_FALSE(project->layers()[1]->visibility());
  // held: every repeat is one more step while steps remain
  for (int i = 0; i < int(steps) + 4; ++i) {
    sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier, i > 0);
    settle(*project);
  }
  EXPECT_FALSE(project->undoAbleNt->value());
  EXPECT_EQ(project->layers().size(), 1u);
  sendKey(&w.window, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
  settle(*project);
  EXPECT_EQ(project->layers().size(), 1u);
  for (int i = 0; i < int(steps) + 4; ++i) {
    sendKey(&w.window, Qt::Key_Y, Qt::ControlModifier, i > 0);
    settle(*project);
  }
  EXPECT_FALSE(project->redoAbleNt->value());
  EXPECT_EQ(project->layers().size(), 3u);
  EXPECT_FALSE(project->layers()[1]->visibility());
  EXPECT_FALSE(project->layers()[2]->visibility());
}

TEST_F(LayerImagesTest, ControlZReachesThePageWhereverTheFocusWent) {
  enum class Then { stays, hidden, removed };
  for (const Then then : {Then::stays, Then::hidden, Then::removed}) {
    SCOPED_TRACE(int(then));
    auto project = projectWith({kRed});
    PageWindow w;
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    project->setLayerVisibility(1, false);
    settle(*project);
    // a button of the bottom bar holds the focus, then leaves as a deleted layer's buttons do
    auto* button = new QToolButton(w.bar());
    button->setFocusPolicy(Qt::StrongFocus);
    button->show();
    button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(button->hasFocus());
    if (then == Then::hidden) button->hide();
    if (then == Then::removed) delete button;
    QCoreApplication::processEvents();
    sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
    settle(*project);
    EXPECT_TRUE(project->layers()[1]->visibility());
    sendKey(&w.window, Qt::Key_Y, Qt::ControlModifier);
    settle(*project);
    EXPECT_FALSE(project->layers()[1]->visibility());
  }
}

TEST_F(LayerImagesTest, BottomBarOffersTheCurrentKindsOperations) {
  auto project = projectWith({kRed, kGreen});
  project->addColorLayer(kBlue);
  settle(*project);
  project->setCurrentLayer(1);
  PageWindow w;
  EditorBottomBar* bar = w.bar();
  const S& s = S::current();
  EXPECT_EQ(bar->boxKey(), "layerImagesBottom");
  EXPECT_EQ(bar->rememberedKind(), LayerType::image);
  EXPECT_EQ(buttonTitles(bar), entryTitles(LayerType::image));
  EXPECT_EQ(findTyped<LayerLable>(bar->box())->text(), s.image + " " + s.Layer);
  // another image layer: the list stays as it is
  const int builds = bar->rebuildCount();
  project->setCurrentLayer(2);
  EXPECT_EQ(bar->rebuildCount(), builds);
  struct Case {
    int index;
    LayerType kind;
    QString label;
  };
  const Case cases[] = {{0, LayerType::board, s.board + " " + s.Layer},
                        {3, LayerType::color, s.color + " " + s.Layer},
                        {1, LayerType::image, s.image + " " + s.Layer}};
  for (const Case& c : cases) {
    project->setCurrentLayer(c.index);
    EXPECT_EQ(bar->rememberedKind(), c.kind);
    EXPECT_EQ(buttonTitles(bar), entryTitles(c.kind)) << c.label.toStdString();
    EXPECT_EQ(findTyped<LayerLable>(bar->box())->text(), c.label);
    EXPECT_FALSE(bar->isSwitching());  // the same box key: no slide
  }
  EXPECT_EQ(bar->rebuildCount(), builds + 3);
}

TEST_F(LayerImagesTest, TheLayerLabelPutsABlankBeforeTheWordLayerInEveryLanguage) {
  const std::pair<const char*, const char*> cases[] = {{"en", "Image Layer"}, {"zh_CN", "图片 图层"}};
  for (const auto& [lang, label] : cases) {
    S::load(QString::fromLatin1(lang));
    auto project = projectWith({kRed});
    settle(*project);
    project->setCurrentLayer(1);
    PageWindow w;
    EXPECT_EQ(findTyped<LayerLable>(w.bar()->box())->text(), QString::fromUtf8(label)) << lang;
  }
  S::load(QStringLiteral("en"));
}

// A delete that leaves the current index where it was can still put a layer of another kind there.
TEST_F(LayerImagesTest, TheBarFollowsALayerOfAnotherKindLeftCurrentByADelete) {
  auto project = projectWith({kRed});
  project->addColorLayer(kBlue);
  settle(*project);
  project->setCurrentLayer(1);
  PageWindow w;
  const S& s = S::current();
  ASSERT_EQ(buttonTitles(w.bar()), entryTitles(LayerType::image));
  ASSERT_TRUE(runTask(project->deleteLayer(1)));
  settle(*project);
  ASSERT_EQ(project->curLayerIndexNt().value(), 1);
  ASSERT_EQ(project->currentLayer()->type, LayerType::color);
  EXPECT_EQ(w.bar()->rememberedKind(), LayerType::color);
  EXPECT_EQ(buttonTitles(w.bar()), entryTitles(LayerType::color));
  EXPECT_EQ(findTyped<LayerLable>(w.bar()->box())->text(), s.color + " " + s.Layer);
  // and back through the history
  runTask(project->undo());
  settle(*project);
  EXPECT_EQ(buttonTitles(w.bar()), entryTitles(LayerType::image));
  EXPECT_EQ(findTyped<LayerLable>(w.bar()->box())->text(), s.image + " " + s.Layer);
}

TEST_F(LayerImagesTest, TheBarIs116HighAndTheRowShowsItsIconsAt48) {
  auto project = projectWith({kRed});
  PageWindow w;
  EXPECT_EQ(w.bar()->height(), 116);
  enterLayerOpt(*project, stubEntry({}));
  ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
  EXPECT_EQ(w.bar()->height(), 116);
  QWidget* row = w.bar()->box()->findChild<QWidget*>("LayerOptBottomOpt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->height(), 40);
  for (const char* name : {"LayerOptLeave", "LayerOptApply"}) {
    QAbstractButton* b = w.rowButton(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->iconSize(), QSize(48, 48)) << name;
    // the buttons lie above the free strip at the bottom
    EXPECT_LE(b->geometry().bottom(), 40 - 4) << name;
  }
  enterLayerOpt(*project, nullptr);
}

// A copy of a project another window has open says so beside the home button, in the user's language.
TEST_F(LayerImagesTest, AReadOnlyCopyIsMarkedInTheTopBar) {
  auto project = projectWith({kRed});
  runTask(project->saveNewAs(QStringLiteral("Trip"), false));
  const QString dir = project->projectInfo.path;
  {
    PageWindow own;
    EXPECT_EQ(own.page->topBar()->copyMark(), nullptr);
  }
  const std::pair<const char*, const char*> cases[] = {{"en", "Read-only copy"}, {"zh_CN", "只读副本"}};
  for (const auto& [lang, text] : cases) {
    S::load(QString::fromLatin1(lang));
    auto copy = runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(dir)));
    setOpenProject(copy);
    PageWindow w;
    QLabel* mark = w.page->topBar()->copyMark();
    ASSERT_NE(mark, nullptr) << lang;
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), QString::fromUtf8(text));
    // the title stays in the middle of the bar
    const QLabel* title = w.page->topBar()->findChild<QLabel*>("EditorTitle");
    EXPECT_NEAR(title->geometry().center().x(), w.page->topBar()->width() / 2, 2);
    const QRect markInBar(mark->mapTo(w.page->topBar(), QPoint(0, 0)), mark->size());
    EXPECT_FALSE(markInBar.intersects(title->geometry()));
  }
  S::load(QStringLiteral("en"));
}

// The layers panel by keyboard alone: Enter on the toggle opens it, Tab reaches the add button and each layer,
// Space selects a layer and on the current one opens its menu, whose Hide the arrows and Enter choose; Escape
// closes the panel and leaves no operation.
TEST_F(LayerImagesTest, TheLayersPanelWorksFromTheKeyboard) {
  AppTheme::apply(*qApp);
  auto project = projectWith({kRed, kGreen});
  project->setCurrentLayer(2);
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto key = [&](Qt::Key k) { pressKey(w.window, k); };
  LayersCtrlWidget* ctrl = w.strip()->layersCtrl();
  ASSERT_NE(ctrl, nullptr);
  key(Qt::Key_Tab);
  ctrl->toggle()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  ASSERT_TRUE(ctrl->shown());
  LayerWidget* panel = ctrl->panel();
  // Tab goes round the window and stops at the add button and every layer's button on its way
  std::set<QWidget*> stops;
  for (int i = 0; i < 60; ++i) {
    key(Qt::Key_Tab);
    if (QWidget* f = QApplication::focusWidget(); f && panel->isAncestorOf(f)) stops.insert(f);
  }
  LayerButton* lower = panel->list()->buttonFor(1);
  ASSERT_NE(lower, nullptr);
  EXPECT_TRUE(stops.count(panel->addButton())) << "the add button takes no focus";
  EXPECT_TRUE(stops.count(lower));
  EXPECT_TRUE(stops.count(panel->list()->buttonFor(2)));
  EXPECT_TRUE(stops.count(panel->boardButton()));

  // the add button opens its menu
  panel->addButton()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  auto* add = dynamic_cast<PopupMenuWarp*>(panel->addButton());
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(waitUntil([&] { return add->menu() && add->menu()->isVisible(); }));
  // A user's key comes after the window system's news of the shown menu (here: every event so far). Handled only
  // once the menu is gone, that news would leave no window active, and none of the editor's shortcuts would answer.
  drainEvents();
  QTest::keyClick(add->menu(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !add->menu(); }));

  // Space selects a layer, and on the current one opens its menu
  lower->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_EQ(project->curLayerIndexNt().value(), 1);
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return lower->menu() && lower->menu()->isVisible(); }));
  drainEvents();
  QMenu* menu = lower->menu();
  // Copy, then Hide
  QTest::keyClick(menu, Qt::Key_Down);
  if (menu->activeAction() != menu->actions().at(1)) QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_EQ(menu->activeAction()->text(), S::current().Hide);
  QTest::keyClick(menu, Qt::Key_Return);
  settle(*project);
  EXPECT_FALSE(project->layers()[1]->visibility());

  // Escape, with the focus where the menu left it, closes the panel and gives the keyboard back to the toggle,
  // leaving the editor as it was
  ASSERT_TRUE(waitUntil([&] { return !lower->menu(); }));
  ASSERT_TRUE(ctrl->shown());
  ASSERT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
  key(Qt::Key_Escape);
  EXPECT_FALSE(ctrl->shown());
  EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
  EXPECT_TRUE(ctrl->toggle()->hasFocus());
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_TRUE(w.page->isVisible());
}

TEST_F(LayerImagesTest, UndoButtonsFollowTheHistory) {
  auto project = Project::create();
  setOpenProject(project);
  project->createBoard(QSizeF(400, 300));
  project->setCurrentLayer(0);
  PageWindow w;
  RoundIconButton* undo = w.strip()->unredo()->undoButton();
  RoundIconButton* redo = w.strip()->unredo()->redoButton();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  project->addColorLayer(kRed);
  settle(*project);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
  settle(*project);
  EXPECT_EQ(project->layers().size(), 1u);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  QTest::mouseClick(redo, Qt::LeftButton, {}, redo->rect().center());
  settle(*project);
  EXPECT_EQ(project->layers().size(), 2u);
  QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
  settle(*project);
  project->addColorLayer(kGreen);
  settle(*project);
  EXPECT_FALSE(redo->isEnabled());
  // a press on a disabled button does nothing
  QTest::mouseClick(redo, Qt::LeftButton, {}, redo->rect().center());
  settle(*project);
  EXPECT_EQ(project->layers().size(), 2u);
}

TEST_F(LayerImagesTest, RunningOperationSwapsTheBarsAndTheStrip) {
  auto project = projectWith({kRed});
  PageWindow w;
  EditorBottomBar* bar = w.bar();
  const int fullHeight = w.canvas()->height();
  ASSERT_NE(w.strip()->layersCtrl(), nullptr);

  enterLayerOpt(*project, stubEntry({.showMainUnredo = false, .showLayersSwitch = true, .enableMaskEdit = true}));
  ASSERT_TRUE(project->isInLayerOpt());
  EXPECT_EQ(bar->boxKey(), "layerImagesOptBottom");
  EXPECT_TRUE(bar->isSwitching());
  ASSERT_NE(bar->box()->findChild<QWidget*>("StubBottom"), nullptr);
  ASSERT_NE(bar->box()->findChild<QWidget*>("LayerOptBottomOpt"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !bar->isSwitching(); }));
  // the header lies under the canvas, which gives up its height
  ASSERT_NE(w.page->mainArea()->header(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return w.canvas()->height() == fullHeight - 60; }));
  // the strip: no toggle, the middle view, both switches, no undo buttons
  EXPECT_EQ(w.strip()->layersCtrl(), nullptr);
  EXPECT_NE(w.strip()->middle()->findChild<QWidget*>("StubMiddle"), nullptr);
  ASSERT_NE(w.strip()->layersSwitch(), nullptr);
  ASSERT_NE(w.strip()->maskEditSwitch(), nullptr);
  EXPECT_FALSE(w.strip()->layersSwitch()->isOn());
  EXPECT_FALSE(w.strip()->unredo()->undoButton()->isVisibleTo(&w.window));

  // the layers switch paints the other layers
  auto op = project->layerOptNt.value();
  QTest::mouseClick(w.strip()->layersSwitch()->button(), Qt::LeftButton, {},
                    w.strip()->layersSwitch()->button()->rect().center());
  EXPECT_TRUE(op->paintOtherLayers());
  // the mask switch turns mask editing on: the bar shows the editor's panel
  QTest::mouseClick(w.strip()->maskEditSwitch()->button(), Qt::LeftButton, {},
                    w.strip()->maskEditSwitch()->button()->rect().center());
  EXPECT_TRUE(project->maskEditModeNt.value());
  EXPECT_TRUE(w.strip()->maskEditSwitch()->isOn());
  EXPECT_EQ(bar->boxKey(), "layerImagesOptBottomWithMask");
  EXPECT_NE(bar->box()->findChild<QWidget*>("EditorBottom"), nullptr);
  // the leave button first leaves the mask edit, then the operation
  auto leave = [&] {
    auto* b = bar->box()->findChild<QAbstractButton*>("LayerOptLeave");
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  };
  leave();
  EXPECT_FALSE(project->maskEditModeNt.value());
  EXPECT_EQ(bar->boxKey(), "layerImagesOptBottom");
  leave();
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_EQ(bar->boxKey(), "layerImagesBottom");
  ASSERT_NE(w.strip()->layersCtrl(), nullptr);
  EXPECT_FALSE(w.strip()->layersCtrl()->shown());
  EXPECT_TRUE(w.strip()->unredo()->undoButton()->isVisibleTo(&w.window));
  ASSERT_TRUE(waitUntil([&] { return w.canvas()->height() == fullHeight; }));
  // started again, the layers switch is off again
  enterLayerOpt(*project, stubEntry({.showLayersSwitch = true}));
  ASSERT_NE(w.strip()->layersSwitch(), nullptr);
  EXPECT_FALSE(w.strip()->layersSwitch()->isOn());
  EXPECT_EQ(w.strip()->maskEditSwitch(), nullptr);
  EXPECT_TRUE(w.strip()->unredo()->undoButton()->isVisibleTo(&w.window));
  enterLayerOpt(*project, nullptr);
}

// Escape is the running operation's ✗: out of the mask edit first, then out of the operation, unapplied.
TEST_F(LayerImagesTest, EscapeLeavesTheRunningOperationAsCancelDoes) {
  auto project = projectWith({kRed});
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  const auto layer = project->layers()[1];
  const size_t steps = project->unredoManager->records().size();

  // a real operation, started from its button; the focus lies in its panel
  PageWindow::click(w.operationButton(S::current().Crop));
  ASSERT_TRUE(project->isInLayerOpt());
  ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
  w.rowButton("LayerOptApply")->setFocus();
  sendKey(&w.window, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_EQ(project->layers()[1], layer);
  EXPECT_EQ(project->unredoManager->records().size(), steps);
  EXPECT_EQ(w.bar()->boxKey(), "layerImagesBottom");

  // with the mask being edited, the first Escape leaves the mask edit only
  project->setLayerOpt(stubEntry({.enableMaskEdit = true}));
  QTest::mouseClick(w.strip()->maskEditSwitch()->button(), Qt::LeftButton, {},
                    w.strip()->maskEditSwitch()->button()->rect().center());
  ASSERT_TRUE(project->maskEditModeNt.value());
  w.canvas()->setFocus();
  sendKey(&w.window, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(project->maskEditModeNt.value());
  EXPECT_TRUE(project->isInLayerOpt());
  sendKey(&w.window, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(project->isInLayerOpt());
  // without an operation it does nothing
  sendKey(&w.window, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(project->layers()[1], layer);
  EXPECT_EQ(project->unredoManager->records().size(), steps);
}

TEST_F(LayerImagesTest, WheelOnTheCanvasZoomsTheCurrentLayer) {
  auto project = projectWith({kRed});
  PageWindow w;
  const auto before = project->layers()[1]->affine().matrix();
  const QPointF at(w.canvas()->width() / 2.0, w.canvas()->height() / 2.0);
  QWheelEvent wheel(at, w.canvas()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.canvas(), &wheel);
  EXPECT_NE(project->layers()[1]->affine().matrix(), before);
}

TEST_F(LayerImagesTest, LeavingANewProjectAsksForItsName) {
  registerLayerImagesRoute();
  Navigator::registerRoute("test-editor-home", [] { return new QWidget; });
  struct Case {
    const char* name;
    bool dismiss;  // else Discard
  };
  for (const Case c : {Case{"dismissed", true}, Case{"discarded", false}}) {
    auto project = projectWith({kRed});
    // Until its first save a new project lives in its scratch folder.
    const QString dir = QFileInfo(project->pixelFolder->path()).absolutePath();
    Navigator nav("test-editor-home");
    nav.resize(1000, 760);
    nav.show();
    nav.push(Routes::layerImages);
    auto* page = dynamic_cast<LayerImages*>(nav.currentPage());
    ASSERT_NE(page, nullptr);
    NameQuestionAnswer answer(c.dismiss);
    QTest::mouseClick(page->topBar()->homeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answer.asked; })) << c.name;
    ASSERT_TRUE(waitUntil([] { return !shownNameDialog(); })) << c.name;
    drainEvents();
    if (c.dismiss) {
      EXPECT_EQ(nav.currentRoute(), Routes::layerImages) << c.name;
      EXPECT_TRUE(QDir(dir).exists());
    } else {
      ASSERT_TRUE(waitUntil([&] { return nav.currentRoute() == "test-editor-home"; })) << c.name;
      ASSERT_TRUE(waitUntil([&] { return !QDir(dir).exists(); }));
    }
  }
}

TEST_F(LayerImagesTest, ClosingTheWindowOrControlQAsksAsTheBackButtonDoes) {
  QApplication::setQuitOnLastWindowClosed(false);
  struct Case {
    const char* name;
    bool byKey;    // Ctrl+Q, else the window manager's close
    bool dismiss;  // else Discard
  };
  for (const Case c : {Case{"closed, dismissed", false, true}, Case{"Ctrl+Q, discarded", true, false},
                       Case{"closed, discarded", false, false}}) {
    SCOPED_TRACE(c.name);
    auto project = projectWith({kRed});
    const QString scratch = QFileInfo(project->pixelFolder->path()).absolutePath();
    MyApp app;
    ASSERT_NO_FATAL_FAILURE(showEditorIn(app));
    NameQuestionAnswer answer(c.dismiss);
    if (c.byKey) {
      qt_handleKeyEvent(app.windowHandle(), QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
      qt_handleKeyEvent(app.windowHandle(), QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, "q");
    } else {
      app.windowHandle()->close();
    }
    ASSERT_TRUE(waitUntil([&] { return answer.asked; }));
    if (c.dismiss) {
      ASSERT_TRUE(waitUntil([] { return !shownNameDialog(); }));
      drainEvents();
      EXPECT_TRUE(app.isVisible());
      EXPECT_EQ(app.navigator()->currentRoute(), Routes::layerImages);
      EXPECT_TRUE(QFileInfo(scratch).isDir());
    } else {
      EXPECT_TRUE(waitUntil([&] { return !app.isVisible(); }));
      EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(scratch); }));
    }
    // Nothing of the unsaved project is in the projects folder either way.
    EXPECT_EQ(QDir(appProjectPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }
  QApplication::setQuitOnLastWindowClosed(true);
}

namespace {

// The choice shown after a failed save on leaving, while it is on screen.
QWidget* failedSaveChoice() {
  QWidget* card = EZDialog::isOpen() ? EZDialog::currentCard() : nullptr;
  return card && card->isVisible() && card->findChild<QWidget*>("SaveFailedSaveAsNew") ? card : nullptr;
}

void clickIn(QWidget* card, const char* name) {
  auto* b = card->findChild<QWidget*>(name);
  ASSERT_NE(b, nullptr) << name;
  QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// A saved project of one red layer, opened, given a colour layer, and then its folder renamed behind the
// program. Answers the folder's new place.
QString openedProjectWhoseFolderMoved(std::shared_ptr<Project>& opened) {
  auto project = Project::create();
  project->createBoard(QSizeF(400, 300));
  QImage red(200, 150, QImage::Format_RGBA8888_Premultiplied);
  red.fill(kRed);
  project->addImageLayer(red);
  runTask(project->saveToProjectFile());
  opened = runTask(createProjectWithFile(ProjectInfo(project->projectInfo.path)));
  opened->addColorLayer(kBlue);
  const QString dir = opened->projectInfo.path, moved = dir + "-moved";
  EXPECT_TRUE(QDir().rename(dir, moved));
  return moved;
}

// Shows the navigator with the editor of the current project pushed, and presses the editor's Home button.
bool pressHomeInEditor(Navigator& nav) {
  nav.resize(1000, 760);
  nav.show();
  nav.push(Routes::layerImages);
  auto* page = dynamic_cast<LayerImages*>(nav.currentPage());
  if (!page) return false;
  QTest::mouseClick(page->topBar()->homeButton(), Qt::LeftButton);
  return true;
}

size_t layersIn(const QString& dir) {
  auto p = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(dir)));
  return p->layers().size();
}

}  // namespace

// Leaving an editor whose project folder went away: each way out of the choice, by real clicks and keys.
TEST_F(LayerImagesTest, AFailedSaveOnLeavingOffersTryAgainSaveAsNewOrLeave) {
  registerLayerImagesRoute();
  Navigator::registerRoute("test-editor-home", [] { return new QWidget; });
  const S& s = S::current();
  enum class Way { leave, retry, saveAsNew, stay };
  for (const Way way : {Way::leave, Way::retry, Way::saveAsNew, Way::stay}) {
    SCOPED_TRACE(int(way));
    std::shared_ptr<Project> project;
    const QString moved = openedProjectWhoseFolderMoved(project);
    const QString dir = project->projectInfo.path;
    Navigator nav("test-editor-home");
    nav.resize(1280, 720);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    ASSERT_TRUE(pressHomeInEditor(nav));
    ASSERT_TRUE(waitUntil([] { return failedSaveChoice() != nullptr; }));
    QWidget* card = failedSaveChoice();
    QCoreApplication::processEvents();
    EXPECT_EQ(EZDialog::currentParams()->title, s.workNotSaved);
    const QLabel* reason = card->findChild<QLabel*>("SaveFailedReason");
    EXPECT_EQ(reason->text(), s.projectFolderMoved);
    // the whole reason shows: every wrapped line has its room, inside the card
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
    EXPECT_TRUE(card->contentsRect().contains(QRect(reason->mapTo(card, QPoint(0, 0)), reason->size())));
    EXPECT_LE(reason->width(), card->width() - 32);
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedRetry")->text(), s.tryAgain);
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedLeave")->text(), s.leaveWithoutSaving);
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedSaveAsNew")->text(), s.saveAsNewProject);
    auto leftEditor = [&] { return waitUntil([&] { return nav.currentRoute() == "test-editor-home"; }); };
    switch (way) {
      case Way::leave:
        clickIn(card, "SaveFailedLeave");
        ASSERT_TRUE(leftEditor());
        // nothing was written anywhere: the moved folder keeps its one layer
        EXPECT_FALSE(QFileInfo::exists(dir));
        EXPECT_EQ(layersIn(moved), 2u);
        break;
      case Way::retry:
        // the folder still gone: the save fails again and the choice comes back (a new one: the first has
        // gone, however quickly the second followed it)
        {
          const QPointer<QWidget> firstRetry = card->findChild<QWidget*>("SaveFailedRetry");
          clickIn(card, "SaveFailedRetry");
          ASSERT_TRUE(waitUntil([&] { return firstRetry.isNull() && failedSaveChoice() != nullptr; }));
        }
        EXPECT_EQ(nav.currentRoute(), Routes::layerImages);
        // put back, it saves
        ASSERT_TRUE(QDir().rename(moved, dir));
        clickIn(failedSaveChoice(), "SaveFailedRetry");
        ASSERT_TRUE(leftEditor());
        EXPECT_EQ(layersIn(dir), 3u);
        break;
      case Way::saveAsNew: {
        clickIn(card, "SaveFailedSaveAsNew");
        GetProjectNameDialog* named = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (named = shownNameDialog()) != nullptr; }));
        named->nameField()->clear();
        QTest::keyClicks(named->nameField(), "Rescued");
        QTest::mouseClick(named->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(leftEditor());
        const QString rescued = QDir(appProjectPath()).filePath("Rescued");
        EXPECT_EQ(project->projectInfo.path, rescued);
        auto reopened = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(rescued)));
        ASSERT_EQ(reopened->layers().size(), 3u);
        // the image layer's pixels came along from memory
        EXPECT_EQ(reopened->layers()[1]->getImage().pixelColor(100, 75), kRed);
        EXPECT_EQ(layersIn(moved), 2u);
        break;
      }
      case Way::stay:
        QTest::keyClick(card->parentWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
        drainEvents();
        EXPECT_EQ(nav.currentRoute(), Routes::layerImages);
        EXPECT_FALSE(QFileInfo::exists(dir));
        break;
    }
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
  }
}

// Closing the window of such an editor asks the same, in the user's language, and leaves on the answer.
TEST_F(LayerImagesTest, ClosingTheWindowAfterAFailedSaveAsksInChinese) {
  QApplication::setQuitOnLastWindowClosed(false);
  std::shared_ptr<Project> project;
  openedProjectWhoseFolderMoved(project);
  {
    MyApp app;
    S::load(QStringLiteral("zh_CN"));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    app.navigator()->push(Routes::layerImages);
    ASSERT_EQ(app.navigator()->currentRoute(), Routes::layerImages);
    app.windowHandle()->close();
    ASSERT_TRUE(waitUntil([] { return failedSaveChoice() != nullptr; }));
    QWidget* card = failedSaveChoice();
    EXPECT_EQ(EZDialog::currentParams()->title, QString("作品未能保存"));
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedRetry")->text(), QString("重试"));
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedLeave")->text(), QString("不保存并离开"));
    EXPECT_EQ(card->findChild<RoundButton*>("SaveFailedSaveAsNew")->text(), QString("另存为新项目"));
    clickIn(card, "SaveFailedLeave");
    EXPECT_TRUE(waitUntil([&] { return !app.isVisible(); }));
  }
  S::load(QStringLiteral("en"));
  QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(LayerImagesTest, LeavingAnOpenedProjectSavesWithoutAsking) {
  registerLayerImagesRoute();
  Navigator::registerRoute("test-editor-home", [] { return new QWidget; });
  auto project = projectWith({kRed});
  project->isNew = false;
  Navigator nav("test-editor-home");
  ASSERT_TRUE(pressHomeInEditor(nav));
  ASSERT_TRUE(waitUntil([&] { return nav.currentRoute() == "test-editor-home"; }));
  EXPECT_TRUE(QFileInfo::exists(project->projectInfo.mainDataPath));
  EXPECT_TRUE(QFileInfo::exists(project->projectInfo.thumbPath));
}

// Opens a project made from a photo, works its layers through the panel and the canvas as a user would.
TEST_F(LayerImagesTest, LayersPanelDrivesTheDocumentOfAPhoto) {
  const std::optional<QImage> photo = runTask(readPickedPicture(PickedFile(photoPath("astronaut.png")))).image;
  ASSERT_TRUE(photo);
  runTask(createProjectWithImage(*photo));
  auto project = openProject();
  project->addImageLayer(solid(200, 200, kGreen));
  project->addImageLayer(solid(150, 150, kBlue));
  settle(*project);
  PageWindow w;
  LayersCtrlWidget* ctrl = w.strip()->layersCtrl();
  ASSERT_NE(ctrl, nullptr);
  QTest::mouseClick(ctrl->toggle(), Qt::LeftButton, {}, ctrl->toggle()->rect().center());
  ASSERT_TRUE(ctrl->panel()->isVisible());
  LayerList* list = ctrl->panel()->list();
  auto photoLayer = project->layers()[1];

  // select the photo (the lowest item)
  QTest::mouseClick(list->buttonFor(1), Qt::LeftButton, {}, QPoint(27, 27));
  EXPECT_EQ(project->curLayerIndexNt().value(), 1);
  // drag it above the others
  {
    LayerButton* b = list->buttonFor(1);
    const QPoint start = b->mapTo(&w.window, QPoint(27, 27));
    auto clock = std::make_shared<ManualClock>();
    ASSERT_NE(DragSortList::maybeOf(b), nullptr);
    DragSortList::maybeOf(b)->setClock(clock);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(27, 27));
    clock->advance(DragSortList::kLongPressMs);
    ASSERT_TRUE(DragSortList::maybeOf(b)->isDragging());
    const int dy = -(59 + 59 + 30);
    for (int s = 1; s <= 30; ++s) QTest::mouseMove(&w.window, start + QPoint(0, dy * s / 30));
    QTest::mouseRelease(&w.window, Qt::LeftButton, {}, start + QPoint(0, dy));
  }
  ASSERT_TRUE(waitUntil([&] { return project->layers()[3] == photoLayer; }));
  EXPECT_EQ(project->curLayerIndexNt().value(), 3);
  // merge it with the layer below from its menu
  ASSERT_TRUE(waitUntil([&] { return list->buttonFor(3) != nullptr; }));
  QTest::mouseClick(list->buttonFor(3), Qt::LeftButton, {}, QPoint(27, 27));
  ASSERT_TRUE(choose(list->buttonFor(3)->menu(), S::current().Merge));
  ASSERT_TRUE(waitUntil([&] { return project->layers().size() == 3; }));
  settle(*project);
  // Control+Z takes the merge back, and again the move
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  w.page->setFocus();
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return project->layers().size() == 4; }));
  settle(*project);
  EXPECT_EQ(project->layers()[3], photoLayer);
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return project->layers()[1] == photoLayer; }));
  settle(*project);

  // hidden or locked, the current layer no longer follows a drag on the canvas
  project->setCurrentLayer(1);
  auto dragCanvas = [&] {
    const QPoint from = w.canvas()->rect().center();
    QTest::mousePress(w.canvas(), Qt::LeftButton, {}, from);
    for (int s = 1; s <= 10; ++s) QTest::mouseMove(w.canvas(), from + QPoint(8 * s, 5 * s));
    QTest::mouseRelease(w.canvas(), Qt::LeftButton, {}, from + QPoint(80, 50));
    settle(*project);
  };
  auto matrix = [&] { return project->layers()[1]->affine().matrix(); };
  auto before = matrix();
  dragCanvas();
  EXPECT_NE(matrix(), before) << "a free layer moves";
  for (const bool hide : {true, false}) {
    project->setCurrentLayer(1);
    if (hide) {
      project->setLayerVisibility(1, false);
    } else {
      project->setLayerVisibility(1, true);
      project->setLayerLock(1, true);
    }
    settle(*project);
    project->setCurrentLayer(1);
    before = matrix();
    dragCanvas();
    EXPECT_EQ(matrix(), before) << (hide ? "hidden" : "locked");
  }
}

// The lock keeps a layer from being dragged, pinched and turned on the canvas, not from being edited: every
// operation of the bar starts on a locked layer, and the result an operation applies keeps the lock.
TEST_F(LayerImagesTest, EveryOperationStartsOnALockedLayer) {
  auto project = projectWith({kRed});
  ASSERT_TRUE(project->setLayerLock(1, true));
  settle(*project);
  PageWindow w;
  drainEvents();
  const auto locked = project->layers()[1];
  for (const QString& title : entryTitles(LayerType::image)) {
    SCOPED_TRACE(title.toStdString());
    BottomBarIconButton* start = w.operationButton(title);
    ASSERT_NE(start, nullptr);
    PageWindow::click(start);
    ASSERT_TRUE(project->isInLayerOpt());
    EXPECT_EQ(project->layerOptNt.value()->targetlayer(), locked);
    EXPECT_FALSE(EZDialog::isOpen());
    ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
    QAbstractButton* leave = w.rowButton("LayerOptLeave");
    ASSERT_NE(leave, nullptr);
    PageWindow::click(leave);
    ASSERT_TRUE(waitUntil([&] { return !project->isInLayerOpt() && !EZDialog::isOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
  }
  PageWindow::click(w.operationButton(S::current().Filter));
  ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
  PageWindow::click(w.rowButton("LayerOptApply"));
  ASSERT_TRUE(waitUntil([&] { return !project->isInLayerOpt() && !EZDialog::isOpen(); }, 30000));
  settle(*project);
  EXPECT_EQ(project->unredoManager->records().back().name, "operateLayer");
  EXPECT_NE(project->layers()[1], locked);
  EXPECT_TRUE(project->layers()[1]->lock());
}

// Optimize makes its refined picture from the mask once, so until Cancel the mask holds still: Control+Z and the
// undo button (shown disabled) change nothing, a brush draws no step; Cancel gives back the mask and its history
// as they were, and ✓ applies the refined picture that is shown.
TEST_F(LayerImagesTest, OptimizeHoldsTheMaskAndItsHistoryUntilCancelled) {
  auto project = projectWith({kRed});
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  PageWindow::click(w.operationButton(S::current().Cutout));
  const auto op = std::dynamic_pointer_cast<LayerOptCutout>(project->layerOptNt.value());
  ASSERT_TRUE(op);
  // the refinement paints what the mask keeps in blue
  op->foregroundEstimate = [](QImage, QImage alpha) -> QCoro::Task<QImage> {
    QImage out = alpha.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
      uchar* px = out.scanLine(y);
      for (int x = 0; x < out.width(); ++x, px += 4) {
        px[0] = px[1] = 0;
        px[2] = px[3];
      }
    }
    co_return out;
  };
  ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); }));
  const auto entry = [&](int i) -> QWidget* {
    auto* panel = findTyped<CutoutBottomWidget>(w.bar()->box());
    return panel && panel->bar() ? panel->bar()->entryViews().at(size_t(i)) : nullptr;
  };
  const auto steps = [&] { return op->maskOptSet().opts().size(); };
  const auto erase = [&] {
    const QPoint from = w.canvas()->rect().center();
    QTest::mousePress(w.canvas(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(w.canvas(), from - QPoint(10 * i, 0));
    QTest::mouseRelease(w.canvas(), Qt::LeftButton, {}, from - QPoint(80, 0));
    settle(*project);
    EXPECT_TRUE(waitUntil([&] { return op->unredo()->isIdle(); }));
  };
  PageWindow::click(entry(0));  // Erase
  ASSERT_EQ(op->paintParams->mode, PaintMode::erase);
  erase();
  ASSERT_EQ(steps(), 1u);
  QAbstractButton* undo = w.strip()->unredo()->undoButton();
  ASSERT_TRUE(undo->isEnabled());

  PageWindow::click(entry(5));  // Optimize
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
  ASSERT_TRUE(op->enhancedImage);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(w.strip()->unredo()->redoButton()->isEnabled());
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
  settle(*project);
  PageWindow::click(undo);
  settle(*project);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(op->unredo()->curIndex(), 0);
  erase();
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(op->unredo()->records().size(), 1u);
  EXPECT_FALSE(EZDialog::isOpen());

  PageWindow::click(entry(0));  // Cancel
  EXPECT_FALSE(op->enhancedImage);
  EXPECT_EQ(steps(), 1u);
  EXPECT_TRUE(undo->isEnabled());
  sendKey(&w.window, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return op->unredo()->isIdle() && steps() == 0; }));
  sendKey(&w.window, Qt::Key_Y, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return op->unredo()->isIdle() && steps() == 1; }));

  PageWindow::click(entry(5));  // Optimize again, then ✓
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
  const QImage shown = op->renderImage();
  ASSERT_EQ(shown.pixelColor(shown.width() - 1, shown.height() / 2), QColor(0, 0, 255));
  PageWindow::click(w.rowButton("LayerOptApply"));
  ASSERT_TRUE(waitUntil([&] { return !project->isInLayerOpt() && !EZDialog::isOpen(); }, 30000));
  settle(*project);
  const auto applied = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
  ASSERT_TRUE(applied);
  const QImage image = applied->getImage();
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), QColor(0, 0, 255));
  EXPECT_EQ(image, shown.copy(shown.width() - image.width(), 0, image.width(), image.height()));
}

// A photo opened as a new project: the panel opened from the strip shows the photo's layer on screen.
TEST_F(LayerImagesTest, TheOpenedPanelShowsThePhotosLayerOnScreen) {
  const std::optional<QImage> photo = runTask(readPickedPicture(PickedFile(photoPath("coffee.png")))).image;
  ASSERT_TRUE(photo);
  runTask(createProjectWithImage(*photo));
  PageWindow w;
  ASSERT_TRUE(waitUntil([&] { return !openProject()->layers()[1]->thumbnail().isNull(); }));
  LayersCtrlWidget* ctrl = w.strip()->layersCtrl();
  ASSERT_NE(ctrl, nullptr);
  QTest::mouseClick(ctrl->toggle(), Qt::LeftButton, {}, ctrl->toggle()->rect().center());
  // faded in: at rest the panel paints without its fade
  ASSERT_TRUE(waitUntil([&] { return ctrl->panel()->isVisible() && ctrl->panel()->graphicsEffect() == nullptr; }));
  drainEvents();
  LayerButton* button = ctrl->panel()->list()->buttonFor(1);
  ASSERT_NE(button, nullptr);
  // what the window's screen shows where the button stands, against the button drawn alone
  const QImage screen = w.window.screen()->grabWindow(w.window.winId()).toImage();
  const QImage alone = button->grab().toImage();
  for (const QPoint p : {QPoint(27, 20), QPoint(27, 27), QPoint(20, 34), QPoint(34, 34)}) {
    const QColor a = screen.pixelColor(button->mapTo(&w.window, p)), b = alone.pixelColor(p);
    if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30) {
      ADD_FAILURE() << "at " << p.x() << "," << p.y() << ": " << a.name().toStdString() << " on screen, "
                    << b.name().toStdString() << " drawn";
    }
  }
}

// Every stop of Tab in the editor is a control that shows the focus ring: in the editor alone and in the cut-out,
// whose row ends in ✓.
TEST_F(LayerImagesTest, EveryTabStopOfTheEditorShowsTheFocusRing) {
  AppTheme::apply(*qApp);
  auto project = projectWith({kRed});
  project->setCurrentLayer(1);
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto walk = [&](const std::string& where) {
    std::set<std::string> unmarked;
    for (int i = 0; i < 60; ++i) {
      pressKey(w.window, Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr) << where;
      if (!showsTheRing(focused) || !focused->isVisible()) unmarked.insert(controlName(focused));
    }
    EXPECT_TRUE(unmarked.empty()) << where << ": " << ::testing::PrintToString(unmarked);
  };
  walk("editor");
  PageWindow::click(w.operationButton(S::current().Cutout));
  ASSERT_TRUE(project->isInLayerOpt());
  walk("cut-out");
}

// Auto from the keyboard with keys pressed while "AI Cutout..." is up: once it closes the focus is back on Auto
// with its ring, every stop of Tab still shows the ring, the cut-out is still open, and Enter on ✓ applies it.
TEST_F(LayerImagesTest, AfterAutoTheKeyboardIsBackOnAutoAndReachesEveryControl) {
  AppTheme::apply(*qApp);
  auto project = projectWith({kRed});
  project->setCurrentLayer(1);
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto key = [&](Qt::Key k) { pressKey(w.window, k); };
  PageWindow::click(w.operationButton(S::current().Cutout));
  auto op = std::dynamic_pointer_cast<LayerOptCutout>(project->layerOptNt.value());
  ASSERT_TRUE(op);
  Completion<bool> release;
  op->backgroundRemove = [release](QImage image, bool, bool) -> QCoro::Task<QImage> {
    co_await release;
    QImage mask(image.size(), QImage::Format_RGBA8888_Premultiplied);
    mask.fill(Qt::white);
    co_return mask;
  };
  auto* panel = findTyped<CutoutBottomWidget>(w.bar());
  ASSERT_NE(panel, nullptr);
  auto autoButton = [&]() -> QWidget* {
    for (QWidget* v : panel->bar()->entryViews()) {
      auto* b = dynamic_cast<BottomBarIconButton*>(v);
      if (b && b->isVisible() && b->labelView()->text() == S::current().Auto) return b;
    }
    return nullptr;
  };
  ASSERT_NE(autoButton(), nullptr);
  for (int i = 0; i < 60 && !autoButton()->hasFocus(); ++i) key(Qt::Key_Tab);
  ASSERT_TRUE(autoButton()->hasFocus());
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().aiCutoutLoading);
  for (const Qt::Key k :
       {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Right, Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backtab})
    key(k);
  release.complete(true);
  ASSERT_TRUE(waitUntil([&] { return !EZDialog::isOpen() && op->maskOptSet().isNotEmpty(); }));
  drainEvents();
  ASSERT_TRUE(project->isInLayerOpt()) << "a key pressed while the dialog was up left the cut-out";
  ASSERT_NE(autoButton(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), autoButton());
  ASSERT_NE(FocusRing::current(), nullptr);
  EXPECT_EQ(FocusRing::current()->parentWidget(), QApplication::focusWidget());
  std::set<std::string> unmarked;
  QAbstractButton* apply = w.rowButton("LayerOptApply");
  ASSERT_NE(apply, nullptr);
  bool reachedApply = false;
  for (int i = 0; i < 60; ++i) {
    key(Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (!showsTheRing(focused)) unmarked.insert(controlName(focused));
    if (focused == apply) {
      reachedApply = true;
      break;
    }
  }
  EXPECT_TRUE(unmarked.empty()) << ::testing::PrintToString(unmarked);
  ASSERT_TRUE(reachedApply);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !project->isInLayerOpt() && !EZDialog::isOpen(); }));
}

// The crop's preset tiles are a stop of Tab with the ring round the row, every other stop shows the ring too, and
// the arrows choose the next preset and back.
TEST_F(LayerImagesTest, TheCropPresetsAreReachedByTabAndChosenWithTheArrows) {
  AppTheme::apply(*qApp);
  auto project = projectWith({kRed});
  project->setCurrentLayer(1);
  PageWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto key = [&](Qt::Key k) { pressKey(w.window, k); };
  PageWindow::click(w.operationButton(S::current().Crop));
  auto op = std::dynamic_pointer_cast<LayerOptRectFrame>(project->layerOptNt.value());
  ASSERT_TRUE(op);
  auto* tiles = findTyped<CustomPaintButtonListView>(w.bar());
  ASSERT_NE(tiles, nullptr);
  std::set<std::string> unmarked;
  for (int i = 0; i < 60 && !tiles->hasFocus(); ++i) {
    key(Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (!showsTheRing(focused)) unmarked.insert(controlName(focused));
  }
  EXPECT_TRUE(unmarked.empty()) << ::testing::PrintToString(unmarked);
  ASSERT_TRUE(tiles->hasFocus());
  ASSERT_NE(FocusRing::current(), nullptr);
  EXPECT_EQ(FocusRing::current()->parentWidget(), tiles);
  const SizeRationPtr first = op->rationNt->value();
  key(Qt::Key_Right);
  const SizeRationPtr second = op->rationNt->value();
  EXPECT_NE(second, first);
  key(Qt::Key_Left);
  EXPECT_EQ(op->rationNt->value(), first);
  // before the first tile there is none
  key(Qt::Key_Left);
  EXPECT_EQ(op->rationNt->value(), first);
  EXPECT_TRUE(tiles->hasFocus());
}
