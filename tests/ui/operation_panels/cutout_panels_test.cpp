/*
 * These tests click the cutout operation's bottom panel and adjust bar with simulated mouse
 * events, then read the result from the operation itself. The fixture opens the cutout operation
 * on layer 1 of a one-image project, and each test builds the widgets it needs from that project.
 * Panel, header and test all share the one operation, so a click in the panel can swap the
 * header's content. Mask steps, page slides and the enhance dialog finish later than the click
 * that starts them, so the tests wait for them before checking results.
 */
#include "ui/operation_panels/cutout/cutout_panels.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "draw_engine/unredo_manager.h"
#include "editor_env.h"
#include "history_names.h"
#include "run_task.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/custom_paint_button.h"
#include "ui/common/material_slider.h"
#include "ui/common/shrink_icon_button.h"
#include "ui/common/slider_with_button.h"
#include "ui/operation_panels/cutout/cutout_bottom_widget.h"
#include "ui/operation_panels/cutout/shape_tiles.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"

namespace {

QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(120, 160, 200));
  return image;
}

QStringList labels(BottomButtonBar* bar) {
  QStringList out;
  // Entries that are not icon buttons are skipped, so the result can be shorter than the entry
  // list and its indexes need not match.
  for (QWidget* w : bar->entryViews())
    if (auto* b = dynamic_cast<BottomBarIconButton*>(w)) out << b->labelView()->text();
  return out;
}

class CutoutPanels : public EditorEnv {
 protected:
  // A failed ASSERT here stops the test body from running, but TearDown still runs, which is why
  // it checks project before using it.
  void SetUp() override {
    EditorEnv::SetUp();
    registerCutoutPanels();
    project = runTask(createProjectWithImage(picture(200, 150)));
    window.resize(1000, 800);
    window.show();
    project->setCurrentLayer(1);
    project->setLayerOpt(LayerOptCutout::widgetData());
    op = std::dynamic_pointer_cast<LayerOptCutout>(project->layerOptNt.value());
    ASSERT_TRUE(op);
  }
  // The widgets are dropped first, while the operation and project they were built from still
  // exist. An open dialog is then dismissed, and the fixture's own reference to the operation is
  // released before the project leaves it.
  void TearDown() override {
    panel.reset();
    header.reset();
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    op.reset();
    if (project && project->isInLayerOpt()) project->setLayerOpt(nullptr);
    project.reset();
    EditorEnv::TearDown();
  }
  // The member keeps the widget and the returned pointer only borrows it, so a later call that
  // replaces the member ends the use of an earlier pointer. The result is null if the project
  // supplies another widget type. Qt hides a widget when its parent changes, so show() must come
  // after setParent().
  CutoutBottomWidget* makePanel() {
    panel = project->layerOptBottomBar();
    panel->setParent(&window);
    panel->setGeometry(0, 600, 1000, 100);
    panel->show();
    return dynamic_cast<CutoutBottomWidget*>(panel.get());
  }
  AdjustBar* makeHeader() {
    header = project->layerOptHeaderWidget();
    header->setParent(&window);
    header->setGeometry(0, 500, 1000, 48);
    header->show();
    return dynamic_cast<AdjustBar*>(header.get());
  }
  QStringList steps() const { return historyStepNames(*op->unredo()); }

  QWidget window;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerOptCutout> op;
  ViewPtr panel;
  ViewPtr header;
};

TEST_F(CutoutPanels, TheNormalPageDrivesTheBrushesAndTheMaskSteps) {
  CutoutBottomWidget* p = makePanel();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->menuMode(), CutoutBottomWidget::MenuMode::normal);
  ASSERT_TRUE(p->bar());
  EXPECT_EQ(labels(p->bar()), (QStringList{"Erase", "Recover", "Reverse", "Auto", "Shape", "Optimize"}));
  auto* erase = dynamic_cast<BottomBarIconButton*>(p->bar()->entryViews().at(0));
  auto* recover = dynamic_cast<BottomBarIconButton*>(p->bar()->entryViews().at(1));
  QTest::mouseClick(erase, Qt::LeftButton);
  EXPECT_EQ(op->paintParams->mode, PaintMode::erase);
  EXPECT_FALSE(erase->isGreyed());
  EXPECT_TRUE(recover->isGreyed());
  // A second click on the active brush switches it off: the mode falls back to none and the button
  // is greyed again.
  QTest::mouseClick(erase, Qt::LeftButton);
  EXPECT_EQ(op->paintParams->mode, PaintMode::none);
  EXPECT_TRUE(erase->isGreyed());
  QTest::mouseClick(p->bar()->entryViews().at(2), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return op->unredo()->isIdle(); }));
  // Only the mask change is in the history; the two brush clicks before it left no step.
  EXPECT_EQ(steps(), QStringList{"reverse"});
}

TEST_F(CutoutPanels, TheShapePageSlidesInTurnsTheHeaderAndCommitsOnBack) {
  CutoutBottomWidget* p = makePanel();
  AdjustBar* h = makeHeader();
  ASSERT_TRUE(p && h);
  EXPECT_TRUE(dynamic_cast<PaintDotNormalAdjustBar*>(h->content()));
  QTest::mouseClick(p->bar()->entryViews().at(4), Qt::LeftButton);
  EXPECT_EQ(p->menuMode(), CutoutBottomWidget::MenuMode::shape);
  EXPECT_EQ(p->pageKey(), "cutout.bottomWidget.shape");
  // The mode and page key change at the click, while the page itself is still sliding in. The
  // header is checked once the slide has ended.
  EXPECT_TRUE(p->isSwitching());
  ASSERT_TRUE(waitUntil([p] { return !p->isSwitching(); }, 30000));
  auto* bar = dynamic_cast<ShapeAdjustBar*>(h->content());
  ASSERT_TRUE(bar);
  // The blur slider exists but starts closed, with width 0, whereas the shape bar has no size
  // entry at all.
  EXPECT_EQ(bar->entry(PaintDotSelectMode::blur)->sliderWidth(), 0);
  EXPECT_FALSE(bar->entry(PaintDotSelectMode::size));

  // A tap on the heart tile places one; the delete button removes it; another places one again.
  auto* tiles = findTyped<CustomPaintButtonList<QString>>(p->page());
  ASSERT_TRUE(tiles);
  tiles->resize(900, 90);
  const auto& names = tiles->items();
  const int heart = int(std::find(names.begin(), names.end(), QStringLiteral("Heart")) - names.begin());
  // The tile is scrolled into view before its rectangle is read, because the click position is
  // relative to the viewport.
  tiles->ensureTileVisible(heart);
  QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tileRect(heart).center());
  auto shape = op->shapeOptNt->value();
  ASSERT_TRUE(shape);
  ASSERT_EQ(shape->paths.size(), 1u);
  QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(shape->paths.empty());
  QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tileRect(heart).center());
  EXPECT_EQ(shape->paths.size(), 1u);

  // Back: one shape step, the normal page and the brush bar with its size slider open.
  auto* back = p->page()->findChild<QToolButton*>(QStringLiteral("CutoutShapeBack"));
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return op->unredo()->isIdle(); }));
  // Placing, deleting and placing again add up to a single step, recorded when the page is left.
  EXPECT_EQ(steps(), QStringList{"shape"});
  EXPECT_EQ(p->menuMode(), CutoutBottomWidget::MenuMode::normal);
  auto* brush = dynamic_cast<PaintDotNormalAdjustBar*>(h->content());
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->selectMode(), PaintDotSelectMode::size);
}

TEST_F(CutoutPanels, ARebuiltPanelShowsThePageTheOperationIsOn) {
  // The operation is moved on directly, with no panel involved, so each panel built afterwards
  // must take its page from the operation's current state.
  op->onShapeStart();
  EXPECT_EQ(makePanel()->menuMode(), CutoutBottomWidget::MenuMode::shape);
  op->onShapeDone();
  op->foregroundEstimate = [](QImage image, QImage) -> QCoro::Task<QImage> { co_return image; };
  op->onEdgeEnhance(true);
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
  EXPECT_EQ(makePanel()->menuMode(), CutoutBottomWidget::MenuMode::enhance);
  op->onEdgeEnhance(false);
  EXPECT_EQ(makePanel()->menuMode(), CutoutBottomWidget::MenuMode::normal);
}

TEST_F(CutoutPanels, OptimizeShowsItsPageAtOnceAndCancelDropsTheRefinedImage) {
  op->foregroundEstimate = [](QImage image, QImage) -> QCoro::Task<QImage> { co_return image; };
  CutoutBottomWidget* p = makePanel();
  const QString key = p->pageKey();
  QTest::mouseClick(p->bar()->entryViews().at(5), Qt::LeftButton);
  EXPECT_EQ(p->menuMode(), CutoutBottomWidget::MenuMode::enhance);
  // The enhance page keeps the normal page's key, so there is no slide to wait for, unlike the
  // shape page.
  EXPECT_EQ(p->pageKey(), key);
  EXPECT_FALSE(p->isSwitching());
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
  EXPECT_TRUE(op->enhancedImage);
  EXPECT_TRUE(p->page()->findChild<QLabel*>(QStringLiteral("CutoutEnhanceTips")));
  // The bar is fetched again because its entries now belong to the enhance page, where the first
  // one cancels.
  QTest::mouseClick(p->bar()->entryViews().at(0), Qt::LeftButton);
  EXPECT_FALSE(op->enhancedImage);
  EXPECT_EQ(p->menuMode(), CutoutBottomWidget::MenuMode::normal);
}

TEST_F(CutoutPanels, AsMaskEditorTheNormalPageHasNoOptimize) {
  project->setLayerOpt(LayerOptBlur::widgetData());
  auto blur = std::dynamic_pointer_cast<LayerOptBlur>(project->layerOptNt.value());
  ASSERT_TRUE(blur && blur->maskEditor());
  // Choosing the cutout mask mode puts the project into mask editing, and the bottom bar requested
  // next is then the cutout panel working for the blur operation.
  blur->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  ASSERT_TRUE(project->isMaskEditMode());
  panel = project->layerOptBottomBar();
  auto* p = dynamic_cast<CutoutBottomWidget*>(panel.get());
  ASSERT_TRUE(p);
  EXPECT_EQ(labels(p->bar()), (QStringList{"Erase", "Recover", "Reverse", "Auto", "Shape"}));
}

TEST_F(CutoutPanels, TheBrushBarShowsTheDotPreviewWhileASliderIsDragged) {
  AdjustBar* h = makeHeader();
  auto* brush = dynamic_cast<PaintDotNormalAdjustBar*>(h->content());
  ASSERT_TRUE(brush);
  SliderWithButton* size = brush->entry(PaintDotSelectMode::size);
  ASSERT_TRUE(size && brush->entry(PaintDotSelectMode::blur) && brush->entry(PaintDotSelectMode::opacity));
  // The slider opens gradually, and the drag positions below are computed from its width, so it
  // must be fully open first.
  ASSERT_TRUE(waitUntil([size] { return size->sliderWidth() == 150; }, 30000));
  MaterialSlider* slider = size->slider();
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, y));
  ASSERT_TRUE(brush->preview());
  const int before = brush->repaintNt()->value();
  QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
  QTest::mouseMove(slider, QPoint(slider->width() - 2, y));
  EXPECT_GT(brush->repaintNt()->value(), before);
  // The backdrop is captured once per drag, however many moves follow; only the dot is repainted
  // over it.
  EXPECT_EQ(brush->backdropGrabs(), 1);
  EXPECT_GT(op->paintParams->values.at(PaintDotSelectMode::size), 0.9);
  // The caption shows the value as a rounded percentage, so 0.974 reads "size: 97".
  EXPECT_EQ(brush->preview()->caption(),
            QStringLiteral("size: %1").arg(std::lround(op->paintParams->values.at(PaintDotSelectMode::size) * 100)));
  const QPoint centre = brush->preview()->geometry().center();
  EXPECT_NEAR(brush->preview()->x(), (window.width() - DotPreview::kWidth) / 2, 1);
  EXPECT_GT(centre.y(), window.height() / 2);
  // The dot itself: the primary colour at its centre, the darkened backdrop beyond its edge.
  const double sizeValue = op->paintParams->values.at(PaintDotSelectMode::size);
  const QImage shown = brush->preview()->grab().toImage();
  // The grab can be larger than the widget on a high-density screen, so widget coordinates are
  // scaled before a pixel is read.
  const double scale = double(shown.width()) / DotPreview::kWidth;
  const QColor primary = AppTheme::colors().primary;
  // Sums the absolute differences of the three channels, giving 0 for the primary colour itself
  // and at most 765.
  auto offPrimary = [&](QPoint p) {
    const QColor c = shown.pixelColor(p * scale);
    return std::abs(c.red() - primary.red()) + std::abs(c.green() - primary.green()) +
           std::abs(c.blue() - primary.blue());
  };
  EXPECT_LE(offPrimary({72, 72}), 12);
  // The dot is taken to be 12 + 96 * size wide, so this point lies 12 pixels past its right edge.
  // With size 0.9 the width is 98.4 and the point is 72 + 49.2 + 12, cut to 133. The next
  // assertion keeps it inside the preview.
  const int beyond = int(72 + (12 + 96 * sizeValue) / 2 + 12);
  ASSERT_LT(beyond, DotPreview::kWidth);
  EXPECT_GT(offPrimary({beyond, 72}), 60);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, y));
  EXPECT_FALSE(brush->preview());

  // The open slider's button shuts it.
  QTest::mouseClick(size->button(), Qt::LeftButton);
  EXPECT_EQ(brush->selectMode(), PaintDotSelectMode::none);
}

}  // namespace
