#include "ui/layer_images/layers_panel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "draw_engine/layer/layer_image.h"
#include "editor_env.h"
#include "focus_mark.h"
#include "kesta/image_encode.h"
#include "page_env.h"
#include "project_writer.h"
#include "qt_print.h"
#include "storage/byte_store.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"
#include "ui/common/pickers.h"
#include "ui/common/round_icon_button.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_meta.h"

namespace {

// The panel of the current project in a window.
struct PanelWindow {
  explicit PanelWindow(std::shared_ptr<Project> project) {
    window.resize(300, 520);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(40, 10, 40, 10);
    panel = new LayerWidget(std::move(project));
    l->addWidget(panel);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  LayerButton* button(int layerIndex) const {
    return layerIndex == 0 ? panel->boardButton() : panel->list()->buttonFor(layerIndex);
  }
  int items() const { return panel->list()->listView()->list()->count(); }
  void tap(int layerIndex) const {
    LayerButton* b = button(layerIndex);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(27, 27));
  }
  // Presses the button of a layer with the mouse and drags it by dy at once, then lets go.
  void drag(int layerIndex, int dy) {
    LayerButton* b = button(layerIndex);
    const QPoint start = b->mapTo(&window, QPoint(27, 27));
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(27, 27));
    const int steps = std::max(1, std::abs(dy) / 5);
    for (int s = 1; s <= steps; ++s) QTest::mouseMove(&window, start + QPoint(0, dy * s / steps));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(0, dy));
  }
  DragSortList* list() const { return panel->list()->listView()->list(); }

  QWidget window;
  LayerWidget* panel;
};

}  // namespace

class LayersPanelTest : public EditorEnv {};

TEST_F(LayersPanelTest, ListShowsTheLayersAboveTheBoardTopFirst) {
  auto project = projectWith({});
  PanelWindow w(project);
  EXPECT_EQ(w.items(), 0);
  ASSERT_NE(w.panel->boardButton(), nullptr);
  EXPECT_EQ(w.panel->boardButton()->index(), 0);

  project->addImageLayer(solid(100, 100, kRed));
  project->addImageLayer(solid(100, 100, kGreen));
  settle(*project);
  ASSERT_TRUE(waitUntil([&] { return w.items() == 2; }));
  // the top layer is the first item; only layers above the lowest one carry the gap under them
  EXPECT_EQ(findTyped<LayerButton>(w.list()->item(0))->index(), 2);
  EXPECT_EQ(findTyped<LayerButton>(w.list()->item(1))->index(), 1);
  EXPECT_EQ(w.button(2)->sizeHint(), QSize(54, 59));
  EXPECT_EQ(w.button(1)->sizeHint(), QSize(54, 54));
  // each layer's view stays when the layers move
  LayerButton* green = w.button(2);
  project->moveLayer(2, 1);
  // until the list hears of the move, no button stands at the layers' new indices
  EXPECT_EQ(w.button(1), nullptr);
  EXPECT_EQ(w.button(2), nullptr);
  settle(*project);
  ASSERT_TRUE(waitUntil([&] { return w.button(1) == green; }));
  EXPECT_EQ(green->index(), 1);
}

// A project of thousands of colour layers: the panel makes buttons only for the rows in view; scrolled to the
// end, the lowest layer's button is there and selects its layer.
TEST_F(LayersPanelTest, ManyLayersMakeButtonsOnlyForTheRowsInView) {
  constexpr int n = 3000;
  const QString dir = QDir(appProjectPath()).filePath("Many");
  ASSERT_TRUE(QDir().mkpath(dir));
  MainWriter main(QSizeF(400, 300));
  for (int i = 0; i < n; ++i) main.color(QColor::fromHsv(i % 360, 200, 200), QSizeF(400, 300));
  {
    QFile f(dir + "/main");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(main.bytes());
  }
  auto project = runTask(createProjectWithFile(ProjectInfo(dir)));
  ASSERT_EQ(project->layers().size(), size_t(n + 1));
  PanelWindow w(project);
  EXPECT_EQ(w.items(), n);
  auto buttons = [&] {
    int count = 0;
    for (QWidget* v : w.panel->findChildren<QWidget*>()) count += dynamic_cast<LayerButton*>(v) != nullptr;
    return count;
  };
  EXPECT_LT(buttons(), 40);
  ASSERT_NE(w.button(n), nullptr);
  EXPECT_EQ(w.button(1), nullptr);
  QScrollBar* bar = w.panel->list()->listView()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_NE(w.button(1), nullptr);
  EXPECT_EQ(w.button(n), nullptr);
  EXPECT_LT(buttons(), 40);
  w.tap(1);
  EXPECT_EQ(project->curLayerIndexNt().value(), 1);
  EXPECT_TRUE(w.button(1)->isCurrent());
}

TEST_F(LayersPanelTest, MenuOffersMergeOnlyFromTwoLayers) {
  const S& s = S::current();
  auto project = projectWith({kRed});
  PanelWindow w(project);
  EXPECT_EQ(w.button(1)->menuTexts(), (std::vector<QString>{s.Copy, s.Hide, s.Lock, s.Focus, s.Delete}));
  project->addImageLayer(solid(100, 100, kGreen));
  settle(*project);
  ASSERT_TRUE(waitUntil([&] { return w.items() == 2; }));
  EXPECT_EQ(w.button(2)->menuTexts(), (std::vector<QString>{s.Copy, s.Hide, s.Lock, s.Focus, s.Merge, s.Delete}));
  project->setLayerVisibility(2, false);
  project->setLayerLock(2, true);
  settle(*project);
  EXPECT_EQ(w.button(2)->menuTexts(), (std::vector<QString>{s.Copy, s.Show, s.Unlock, s.Focus, s.Merge, s.Delete}));
}

TEST_F(LayersPanelTest, TapsSelectOpenTheMenuAndRefitTheBoard) {
  auto project = projectWith({kRed, kGreen});
  PanelWindow w(project);
  ASSERT_EQ(project->curLayerIndexNt().value(), 2);
  w.tap(1);
  EXPECT_EQ(project->curLayerIndexNt().value(), 1);
  EXPECT_EQ(w.button(1)->borderColor(), AppTheme::colors().primary);
  EXPECT_NE(w.button(2)->borderColor(), AppTheme::colors().primary);
  EXPECT_EQ(w.button(1)->menu(), nullptr);
  // the current layer opens its menu instead
  w.tap(1);
  ASSERT_NE(w.button(1)->menu(), nullptr);
  EXPECT_EQ(project->curLayerIndexNt().value(), 1);
  w.button(1)->menu()->hide();
  ASSERT_TRUE(waitUntil([&] { return w.button(1)->menu() == nullptr; }));

  w.tap(0);
  EXPECT_EQ(project->curLayerIndexNt().value(), 0);
  // a double click on the current board fits it into the canvas again
  project->onChangeWindowSize();
  project->setDrawBoardDisplaySize(QSizeF(800, 600));
  const auto fitted = project->board()->affine().matrix();
  project->board()->scale(2, 2);
  ASSERT_NE(project->board()->affine().matrix(), fitted);
  QTest::mouseDClick(w.button(0), Qt::LeftButton, {}, QPoint(27, 27));
  EXPECT_EQ(project->board()->affine().matrix(), fitted);
}

TEST_F(LayersPanelTest, MenuCommandsAreOneUndoStepEach) {
  const S& s = S::current();
  struct Case {
    QString entry;
    int layer;
    std::function<void(Project&)> check;
  };
  const Case cases[] = {
      {s.Copy, 1,
       [](Project& p) {
         EXPECT_EQ(stack(p), (std::vector<QRgb>{kRed.rgba(), kRed.rgba(), kGreen.rgba(), kBlue.rgba()}));
         EXPECT_EQ(p.curLayerIndexNt().value(), 1);
       }},
      {s.Hide, 2, [](Project& p) { EXPECT_FALSE(p.layers()[2]->visibility()); }},
      {s.Lock, 2, [](Project& p) { EXPECT_TRUE(p.layers()[2]->lock()); }},
      {s.Delete, 2,
       [](Project& p) {
         EXPECT_EQ(stack(p), (std::vector<QRgb>{kRed.rgba(), kBlue.rgba()}));
       }},
      // the lowest layer merges with the one above, the others with the one below
      {s.Merge, 1,
       [](Project& p) {
         ASSERT_EQ(p.layers().size(), 3u);
         EXPECT_EQ(p.curLayerIndexNt().value(), 1);
       }},
      {s.Merge, 3,
       [](Project& p) {
         ASSERT_EQ(p.layers().size(), 3u);
         EXPECT_EQ(p.curLayerIndexNt().value(), 2);
         EXPECT_EQ(stack(p).front(), kRed.rgba());
       }},
  };
  for (const Case& c : cases) {
    auto project = projectWith({kRed, kGreen, kBlue});
    PanelWindow w(project);
    const std::vector<QRgb> before = stack(*project);
    const size_t steps = project->unredoManager->records().size();
    project->setCurrentLayer(c.layer);
    w.tap(c.layer);
    ASSERT_TRUE(choose(w.button(c.layer)->menu(), c.entry)) << c.entry.toStdString();
    settle(*project);
    c.check(*project);
    EXPECT_EQ(project->unredoManager->records().size(), steps + 1) << c.entry.toStdString();
    runTask(project->undo());
    settle(*project);
    EXPECT_EQ(stack(*project), before) << c.entry.toStdString();
    EXPECT_TRUE(project->layers()[2]->visibility());
    EXPECT_FALSE(project->layers()[2]->lock());
  }
}

TEST_F(LayersPanelTest, MarksShowHiddenBeforeLocked) {
  auto project = projectWith({kRed});
  PanelWindow w(project);
  LayerButton* b = w.button(1);
  const QImage plain = b->grab().toImage();
  struct Case {
    bool visible, locked;
    QString mark;
  };
  const Case cases[] = {
      {true, false, ""}, {false, false, "visibility_off"}, {true, true, "lock"}, {false, true, "visibility_off"}};
  for (const Case& c : cases) {
    project->layers()[1]->setVisibility(c.visible);
    project->layers()[1]->setLock(c.locked);
    EXPECT_EQ(b->markName(), c.mark);
    const QImage shown = b->grab().toImage();
    // a mark darkens the thumbnail; a corner pixel of the picture shows it
    const QPoint probe(int(8 * shown.devicePixelRatio()), int(30 * shown.devicePixelRatio()));
    if (c.mark.isEmpty()) {
      EXPECT_EQ(shown.pixel(probe), plain.pixel(probe));
    } else {
      EXPECT_LT(qGray(shown.pixel(probe)), qGray(plain.pixel(probe)));
    }
  }
}

TEST_F(LayersPanelTest, DraggingTheTopLayerToTheBottomKeepsTheCurrentLayer) {
  // board, A, B, C with A current; the list shows C, B, A
  auto project = projectWith({kRed, kGreen, kBlue});
  project->setCurrentLayer(1);
  const auto a = project->layers()[1];
  auto current = [&] { return project->layers()[size_t(project->curLayerIndexNt().value())]; };
  PanelWindow w(project);
  w.drag(3, 59 + 54 + 30);
  ASSERT_TRUE(waitUntil([&] { return stack(*project).front() == kBlue.rgba(); }));
  settle(*project);
  EXPECT_EQ(stack(*project), (std::vector<QRgb>{kBlue.rgba(), kRed.rgba(), kGreen.rgba()}));
  EXPECT_EQ(project->curLayerIndexNt().value(), 2);
  // one step, and the list follows the project
  ASSERT_TRUE(waitUntil([&] { return w.button(1) && w.list()->item(2) == w.button(1)->parentWidget(); }));
  // undone and redone, A stays the current layer and its button the highlighted one
  runTask(project->undo());
  settle(*project);
  EXPECT_EQ(stack(*project), (std::vector<QRgb>{kRed.rgba(), kGreen.rgba(), kBlue.rgba()}));
  EXPECT_EQ(current(), a);
  ASSERT_TRUE(waitUntil([&] { return w.button(1) && w.button(1)->isCurrent(); }));
  runTask(project->redo());
  settle(*project);
  EXPECT_EQ(current(), a);
  EXPECT_EQ(project->curLayerIndexNt().value(), 2);
}

TEST_F(LayersPanelTest, DroppingOntoALayerOffersMergeAndHarmonize) {
  const S& s = S::current();
  for (const bool merge : {false, true}) {
    auto project = projectWith({kRed, kGreen, kBlue});
    PanelWindow w(project);
    const std::vector<QRgb> before = stack(*project);
    const size_t steps = project->unredoManager->records().size();
    bool asked = false;
    // the menu shows once the drag has ended; choose from it then
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QMenu* menu = currentPopupMenu();
      if (!menu || !menu->isVisible() || asked) return;
      asked = true;
      QStringList texts;
      for (QAction* a : menu->actions()) texts << a->text();
      EXPECT_EQ(texts, (QStringList{s.Merge, s.Harmonize}));
      if (merge) {
        // a click on the entry, as the user chooses it
        QAction* entry = menu->actions().front();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
      } else {
        menu->hide();
      }
    });
    poll.start();
    // B (the middle item) onto C, its neighbour above: the gap never moves
    w.drag(2, -40);
    ASSERT_TRUE(waitUntil([&] { return asked && !w.list()->isDragging(); }));
    poll.stop();
    settle(*project);
    if (!merge) {
      EXPECT_EQ(stack(*project), before);
      EXPECT_EQ(project->unredoManager->records().size(), steps);
      continue;
    }
    ASSERT_EQ(project->layers().size(), 3u);
    EXPECT_EQ(project->curLayerIndexNt().value(), 2);
    EXPECT_EQ(project->unredoManager->records().size(), steps + 1);
    ASSERT_TRUE(waitUntil([&] { return w.items() == 2; }));
    runTask(project->undo());
    settle(*project);
    EXPECT_EQ(stack(*project), before);
  }
}

// What lies behind the list shows between and beside its rows.
TEST_F(LayersPanelTest, TheListIsSeeThrough) {
  const QColor behind(30, 160, 150);
  // painted by the window itself: the palette its children inherit stays as it is
  class Backdrop : public QWidget {
   public:
    QColor fill;

   protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill); }
  };
  auto project = projectWith({kRed, kGreen});
  Backdrop window;
  window.fill = behind;
  window.resize(300, 520);
  auto* l = new QVBoxLayout(&window);
  auto* panel = new LayerWidget(project);
  l->addWidget(panel);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWidget* list = panel->list()->listView();
  const LayerButton* top = panel->list()->buttonFor(2);
  ASSERT_NE(top, nullptr);
  ASSERT_GT(list->width(), LayerButton::kSide);
  const QImage shot = window.grab().toImage();
  const double dpr = shot.devicePixelRatio();
  // the left margin of the list beside the top row, and the gap under that row
  const QPoint beside = list->mapTo(&window, QPoint(1, top->height() / 2));
  const QPoint gap = top->mapTo(&window, QPoint(top->width() / 2, top->height() - 2));
  for (const QPoint p : {beside, gap})
    EXPECT_EQ(shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr)), behind) << p.x() << "," << p.y();
}

// Harmonize takes colours from one picture onto another: dropped onto a colour layer, or a colour layer dropped
// onto a picture, the menu offers Merge alone; asked anyway, it says why in the user's language.
TEST_F(LayersPanelTest, HarmonizeIsOfferedForTwoPicturesOnly) {
  const S& s = S::current();
  struct Case {
    const char* name;
    int dragged;  // layer index; each drop goes onto the layer above
    QStringList offered;
  };
  const Case cases[] = {
      {"picture onto picture", 1, {s.Merge, s.Harmonize}},
      {"picture onto colour", 2, {s.Merge}},
      {"colour onto picture", 3, {s.Merge}},
  };
  for (const Case& c : cases) {
    // board, red, green, a colour layer, blue
    auto project = projectWith({kRed, kGreen});
    project->addColorLayer(kBlue);
    project->addImageLayer(solid(100, 100, kBlue));
    settle(*project);
    PanelWindow w(project);
    QStringList texts;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QMenu* menu = currentPopupMenu();
      if (!menu || !menu->isVisible() || !texts.isEmpty()) return;
      for (QAction* a : menu->actions()) texts << a->text();
      menu->hide();
    });
    poll.start();
    w.drag(c.dragged, -40);
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty() && !w.list()->isDragging(); })) << c.name;
    poll.stop();
    EXPECT_EQ(texts, c.offered) << c.name;
  }
  // the colour transfer asked for a colour layer is refused in Chinese, not with the program's own English
  S::load(QStringLiteral("zh_CN"));
  auto project = projectWith({kRed});
  project->addColorLayer(kBlue);
  settle(*project);
  runTask(harmonizeWithOverlay(project, 1, 2));
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().works_on_image_layers_only.arg(S::current().Harmonize));
  EXPECT_FALSE(EZDialog::currentParams()->message.contains("getImage"));
  EXPECT_FALSE(LoadingOverlay::isShown());
  runTask(EZDialog::dismiss());
  S::load(QStringLiteral("en"));
}

TEST_F(LayersPanelTest, AddImageAndColourThroughThePickers) {
  auto project = projectWith({kRed});
  QTemporaryDir dir;
  const QString notImage = dir.filePath("notes.png");
  ASSERT_TRUE(writeBytes(notImage, "plain text, not a picture"));
  // a WEBP and a JPEG cut off halfway
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QString webp = dir.filePath("coffee.webp"), cutJpeg = dir.filePath("cut.jpg");
  {
    QFile w(webp), j(cutJpeg);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly) && j.open(QIODevice::WriteOnly));
    w.write(imageEncodeSync(photo, ExportImageFormat::WEBP, 90));
    const QByteArray jpeg = imageEncodeSync(photo, ExportImageFormat::JPEG, 90);
    j.write(jpeg.left(jpeg.size() / 2));
  }
  struct Case {
    QString path;  // empty: the pick is cancelled
    size_t layers;
    QString told;  // what the error form says; empty: nothing is shown
  };
  const Case cases[] = {
      {"", 2, ""},
      {notImage, 2, pictureFailureText(notImage, PictureFailure::damaged)},
      {dir.filePath("gone.png"), 2, pictureFailureText(dir.filePath("gone.png"), PictureFailure::missing)},
      {cutJpeg, 2, pictureFailureText(cutJpeg, PictureFailure::damaged)},
      {photoPath("coffee.png"), 3, ""},
      {webp, 4, ""},
  };
  for (const Case& c : cases) {
    auto picker = std::make_unique<FixedImagePicker>(c.path);
    ImagePicker::setInstance(std::move(picker));
    runTask(onAddImage(nullptr, project));
    settle(*project);
    EXPECT_EQ(project->layers().size(), c.layers) << c.path.toStdString();
    EXPECT_FALSE(LoadingOverlay::isShown()) << c.path.toStdString();
    EXPECT_EQ(EZDialog::isOpen(), !c.told.isEmpty()) << c.path.toStdString();
    if (!EZDialog::isOpen()) continue;
    EXPECT_EQ(EZDialog::currentParams()->message, c.told);
    EXPECT_TRUE(c.told.contains(QFileInfo(c.path).fileName()));
    runTask(EZDialog::dismiss());
  }
  EXPECT_EQ(project->curLayerIndexNt().value(), 3);
  EXPECT_EQ(project->layers()[3]->type, LayerType::image);
  auto* added = dynamic_cast<LayerImage*>(project->layers()[3].get());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->getImage().size(), photo.size());

  // colours: the dialog starts at the primary colour; a dismissed dialog adds nothing
  for (const std::optional<QColor> answer : {std::optional<QColor>(), std::optional<QColor>(kBlue)}) {
    auto picker = std::make_unique<FixedColorPicker>(answer);
    FixedColorPicker* p = picker.get();
    ColorPicker::setInstance(std::move(picker));
    layerMetaList().at(LayerType::color).addAction(nullptr, project);
    settle(*project);
    EXPECT_EQ(p->started, AppTheme::colors().primary);
  }
  ASSERT_EQ(project->layers().size(), 5u);
  auto* colour = dynamic_cast<LayerColor*>(project->layers()[4].get());
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->color(), kBlue);
  EXPECT_EQ(colour->size(), project->board()->size());
  EXPECT_EQ(project->curLayerIndexNt().value(), 4);
}

TEST_F(LayersPanelTest, ToggleShowsAndHidesThePanel) {
  auto project = projectWith({kRed, kGreen});
  QWidget host;
  host.resize(400, 500);
  canvasSizeNt().set(QSizeF(400, 500));
  auto* ctrl = new LayersCtrlWidget(project, &host, &host);
  ctrl->move(300, 500 - 4 - ctrl->height());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_FALSE(ctrl->shown());
  EXPECT_FALSE(ctrl->panel()->isVisible());
  QTest::mouseClick(ctrl->toggle(), Qt::LeftButton, {}, ctrl->toggle()->rect().center());
  EXPECT_TRUE(ctrl->shown());
  EXPECT_TRUE(ctrl->panel()->isVisible());
  // above the toggle, no taller than the canvas less 10 less the toggle
  const QRect g = ctrl->panel()->geometry();
  EXPECT_EQ(g.bottom() + 1, ctrl->y());
  EXPECT_LE(g.height(), 500 - 10 - ctrl->height());
  EXPECT_GT(g.height(), 2 * 54);
  QTest::mouseClick(ctrl->toggle(), Qt::LeftButton, {}, ctrl->toggle()->rect().center());
  EXPECT_FALSE(ctrl->shown());
  ASSERT_TRUE(waitUntil([&] { return !ctrl->panel()->isVisible(); }));
}

// Failures the user meets in the panel reach the global dialog's error form, in the current language.
class LayersPanelFailures : public EditorEnv {
 protected:
  static QString shownError() {
    if (!EZDialog::isOpen() || !EZDialog::currentParams()) return {};
    const auto params = EZDialog::currentParams();
    return params->showConfirm && !params->showCancel ? params->message : QString();
  }
};

TEST_F(LayersPanelFailures, AMergeThatCannotBeMadeShowsTheErrorForm) {
  const S& s = S::current();
  auto project = projectWith({kRed, kGreen, kBlue});
  // so far apart that the merged layer would pass the largest image side
  project->layers()[2]->leftTranslate(QPointF(3.0 * BuffToType::maxImageSide, 0));
  PanelWindow w(project);
  const size_t steps = project->unredoManager->records().size();
  project->setCurrentLayer(2);
  w.tap(2);
  ASSERT_TRUE(choose(w.button(2)->menu(), s.Merge));
  ASSERT_TRUE(waitUntil([] { return !shownError().isEmpty(); }));
  EXPECT_EQ(shownError(), s.layers_not_merged);
  EXPECT_EQ(project->layers().size(), 4u);
  EXPECT_EQ(project->unredoManager->records().size(), steps);
}

TEST_F(LayersPanelFailures, AnUnreadablePictureShowsTheErrorFormAndAddsNoLayer) {
  auto project = projectWith({kRed});
  QTemporaryDir dir;
  const QString notImage = dir.filePath("notes.png");
  ASSERT_TRUE(writeBytes(notImage, "plain text, not a picture"));
  ImagePicker::setInstance(std::make_unique<FixedImagePicker>(notImage));
  runTask(onAddImage(nullptr, project));
  EXPECT_TRUE(shownError().contains(QStringLiteral("notes.png"))) << shownError().toStdString();
  EXPECT_EQ(project->layers().size(), 2u);
  EXPECT_FALSE(LoadingOverlay::isShown());
}

TEST_F(LayersPanelFailures, AColourPickThatFailsShowsTheErrorForm) {
  class FailingColorPicker : public ColorPicker {
   public:
    QCoro::Task<std::optional<QColor>> pickColor(QWidget*, ColorPickerRequest) override {
      throw std::runtime_error("the colour dialog could not open");
      co_return std::nullopt;
    }
  };
  auto project = projectWith({kRed});
  ColorPicker::setInstance(std::make_unique<FailingColorPicker>());
  runTask(onAddFilling(nullptr, project, kBlue));
  EXPECT_EQ(shownError(), S::current().unknownError);
  EXPECT_EQ(project->layers().size(), 2u);
}

TEST_F(LayersPanelFailures, AnUndoThatFailsShowsTheErrorForm) {
  auto project = projectWith({kRed});
  auto broken = []() -> QCoro::Task<void> {
    throw std::runtime_error("the step's pixels are gone");
    co_return;
  };
  auto nothing = []() -> QCoro::Task<void> { co_return; };
  ASSERT_TRUE(project->unredoManager->addOptByName("Broken", broken, nothing));
  settle(*project);
  ASSERT_TRUE(project->undoAbleNt->value());
  UnredoButton buttons(project);
  buttons.show();
  QTest::mouseClick(buttons.undoButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return !shownError().isEmpty(); }));
  EXPECT_EQ(shownError(), S::current().undo_failed);
}

// The focus ring shows on every side of the current layer's button, whose border has the ring's colour, whatever
// the layer shows, and on the filled "+" that adds a layer.
TEST_F(LayersPanelTest, TheFocusRingShowsOnTheCurrentLayerAndOnTheAddButton) {
  AppTheme::apply(*qApp);
  auto project = projectWith({Qt::white, AppTheme::colors().primary, kBlue});
  PanelWindow w(project);
  ASSERT_TRUE(waitUntil([&] { return w.items() == 3; }));
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto key = [&](Qt::Key k) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : &w.window, k);
  };
  auto tabTo = [&](QWidget* target) {
    for (int i = 0; i < 12 && !target->hasFocus(); ++i) key(Qt::Key_Tab);
    return target->hasFocus();
  };
  for (int layer = 1; layer <= 3; ++layer) {
    SCOPED_TRACE(layer);
    // a tap on the current layer would open its menu
    if (!w.button(layer)->isCurrent()) w.tap(layer);
    ASSERT_TRUE(waitUntil([&] { return project->curLayerIndexNt().value() == layer; }));
    LayerButton* b = w.button(layer);
    ASSERT_TRUE(b->isCurrent());
    const QImage plain = shown(b);
    ASSERT_TRUE(tabTo(b));
    ASSERT_NE(FocusRing::current(), nullptr);
    EXPECT_GE(weakestSideContrast(shown(b), plain), 3.0);
    w.window.setFocus();
  }
  const QImage plain = shown(w.panel->addButton());
  ASSERT_TRUE(tabTo(w.panel->addButton()));
  EXPECT_GE(weakestSideContrast(shown(w.panel->addButton()), plain), 3.0);
}
