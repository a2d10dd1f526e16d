// Adjust and filters entered, used and applied through the project, as the editor drives them.
#include <QLabel>
#include <QTest>
#include <cmath>

#include "document_env.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/filter/filter.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/unredo_manager.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"
#include "ui/common/custom_paint_button.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/material_slider.h"
#include "ui/operation_panels/adjust/adjust_bar.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

// Gives each test a new project with a 120 by 80 photo as the current layer. An operation is
// entered on that layer, used through the widgets the project hands out, and applied or left in
// TearDown.
class OperationsHostTest : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    project = Project::create();
    photo = QImage(photoPath("coffee.png")).scaled(120, 80).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    layer = project->addImageLayer(photo);
    project->setDrawBoardDisplaySize(QSizeF(800, 600));
    // The photo was added last, so the last index selects it as the target of the next operation.
    project->setCurrentLayer(int(project->layers().size()) - 1);
  }
  void TearDown() override {
    // The order matters: an open dialog is closed first, then the operation is left, and then the
    // project it refers to is released.
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    // Entering null leaves the current operation. It also runs after tests that have already
    // applied theirs.
    enterLayerOpt(*project, nullptr);
    project.reset();
    DocumentEnv::TearDown();
  }

  // Comparing the names shows both how many steps the document has and which ones.
  QStringList documentSteps() const {
    QStringList out;
    for (const OptRecord& r : project->unredoManager->records()) out << r.name;
    return out;
  }
  // Waits for queued history work (recording runs as a task of its own).
  static void settleHistory(UnredoManager& unredo) {
    (void)QTest::qWaitFor([&] { return !unredo.isBusy(); }, 1000);
  }
  // Finds the first image layer, or -1 if there is none. Tests look it up by type because applying
  // replaces the layer object they started with.
  int layerIndex() const {
    for (size_t i = 0; i < project->layers().size(); ++i)
      if (project->layers()[i]->type == LayerType::image) return int(i);
    return -1;
  }

  std::shared_ptr<Project> project;
  QImage photo;
  std::shared_ptr<LayerImage> layer;
};

// Positions are fractions of the slider's width, so the slider must already be laid out at its
// final size. A drag from 0.5 to 0.8 passes 0.65 on the way, which makes it a movement and not a
// single jump.
void drag(MaterialSlider* slider, double from, double to) {
  const int y = slider->height() / 2;
  const auto at = [&](double f) { return QPoint(int(slider->width() * f), y); };
  QTest::mousePress(slider, Qt::LeftButton, {}, at(from));
  QTest::mouseMove(slider, at((from + to) / 2));
  QTest::mouseMove(slider, at(to));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, at(to));
}

}  // namespace

TEST_F(OperationsHostTest, AdjustDragReleaseUndoRedoApplyIsOneDocumentStep) {
  const QStringList stepsBefore = documentSteps();
  enterLayerOpt(*project, LayerOptAdjust::widgetData());
  auto op = std::dynamic_pointer_cast<LayerOptAdjust>(project->layerOptNt.value());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->targetlayer(), layer);
  // Unlike an operation without a history, this one keeps the editor's undo buttons visible and
  // takes them over.
  EXPECT_TRUE(project->showUnredoNt.value());

  auto header = project->layerOptHeaderWidget();
  auto* bar = dynamic_cast<AdjustNormalAdjustBar*>(header.get());
  ASSERT_NE(bar, nullptr);
  // The drags below compute mouse positions from the slider's size, so the header needs a real one
  // first.
  header->resize(600, 48);
  header->show();

  drag(bar->slider(), 0.5, 0.8);  // brightness
  settleHistory(*op->unredo());
  // Values start at 50, as the undo below confirms. Dragging to 0.8 of the width must raise this
  // one clearly, and the bound of 65 leaves room for the slider's padding.
  const double brightness = op->adjustModeInfoMap->at(OptAdjustMode::brightness).value;
  EXPECT_GT(brightness, 65);
  // Press, two moves and release make one record, so one undo takes back the whole drag.
  ASSERT_EQ(op->unredo()->records().size(), 1u);
  EXPECT_EQ(op->unredo()->records()[0].name, "Adjust");
  EXPECT_TRUE(project->undoAbleNt->value());  // the editor's undo button now acts on the operation

  // The bar has one slider for the modes, so switching the mode makes the next drag change
  // saturation and leave brightness alone.
  op->adjustModeNt->set(OptAdjustMode::saturation);
  drag(bar->slider(), 0.5, 0.1);
  settleHistory(*op->unredo());
  const double saturation = op->adjustModeInfoMap->at(OptAdjustMode::saturation).value;
  EXPECT_LT(saturation, 25);
  EXPECT_EQ(op->unredo()->records().size(), 2u);
  EXPECT_EQ(bar->valueLabel()->text(), QString::number(saturation) + "%");

  // While an operation with a history is entered, the project's undo goes to that history and not
  // to the document.
  runTask(project->undo());
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::saturation).value, 50);
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value, brightness);
  EXPECT_EQ(bar->valueLabel()->text(), "50%");  // the bar follows the undo
  runTask(project->undo());
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value, 50);
  // Two redos bring back both drags in their original order, brightness and then saturation.
  runTask(project->redo());
  runTask(project->redo());
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::saturation).value, saturation);
  EXPECT_EQ(documentSteps(), stepsBefore);  // nothing reached the document yet

  // Rendered from the original photo and the current values before applying, as an independent
  // reference for the new layer.
  const QImage expected = renderAdjustedImage(photo, *op->adjustModeInfoMap);
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_FALSE(EZDialog::isOpen());
  const QStringList steps = documentSteps();
  // The two drags and their undos collapse into a single document step.
  ASSERT_EQ(steps.size(), stepsBefore.size() + 1);
  EXPECT_EQ(steps.back(), "operateLayer");
  const int index = layerIndex();
  ASSERT_GE(index, 0);
  auto result = std::dynamic_pointer_cast<LayerImage>(project->layers()[size_t(index)]);
  ASSERT_NE(result, nullptr);
  // The result is a new layer object, so the old one can still be put back by undo.
  EXPECT_NE(result, layer);
  EXPECT_TRUE(samePixels(result->getImage(), expected));

  // The document's undo now takes the whole operation back.
  runTask(project->undo());
  EXPECT_TRUE(samePixels(project->layers()[size_t(index)]->getImage(), photo));
}

TEST_F(OperationsHostTest, FilterTileTapAndApplyThroughTheProject) {
  struct Case {
    const char* name;
    std::optional<OptFilterMode> mode;  // none: the tile is never tapped
    bool samePixelsAsSource;
  };
  const Case cases[] = {{"Original untouched", std::nullopt, true},
                        {"Original tapped back", OptFilterMode::none, true},
                        {"a preset", OptFilterMode::moon, false}};
  // The cases share one document, so the output of one is the input of the next. That is why the
  // layer index, the source image and the step count are read again on each pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = layerIndex();
    const QImage source = project->layers()[size_t(index)]->getImage();
    const size_t stepsBefore = documentSteps().size();
    enterLayerOpt(*project, LayerOptFilter::widgetData());
    auto op = std::dynamic_pointer_cast<LayerOptFilter>(project->layerOptNt.value());
    ASSERT_NE(op, nullptr);
    auto panel = project->layerOptBottomBar();
    auto* list = dynamic_cast<CustomPaintButtonList<OptFilterMode>*>(panel.get());
    ASSERT_NE(list, nullptr);
    panel->resize(700, LayerOptFilter::kTileRowHeight);
    panel->show();
    if (c.mode) {
      if (*c.mode == OptFilterMode::none) {
        // Original is the mode on entry, so another tile is tapped first. Otherwise tapping
        // Original would prove nothing about switching back.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->tileRect(1).center());
        EXPECT_NE(op->filterModeNt->value(), OptFilterMode::none);
      }
      const auto& items = list->items();
      // Looked up by mode, so the test does not depend on the order of the presets.
      const int tile = int(std::find(items.begin(), items.end(), *c.mode) - items.begin());
      // Must come before tileRect() is read for the click, because a tile scrolled out of view
      // cannot be hit.
      list->ensureTileVisible(tile);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->tileRect(tile).center());
      EXPECT_EQ(op->filterModeNt->value(), *c.mode);
    }
    EXPECT_TRUE(op->unredo()->records().empty());  // choosing a preset records nothing
    runTask(applyLayerOptShown(*project));
    EXPECT_FALSE(project->isInLayerOpt());
    // A step is recorded even when the filter leaves the pixels as they were.
    EXPECT_EQ(documentSteps().size(), stepsBefore + 1);
    const QImage after = project->layers()[size_t(index)]->getImage();
    // Checks both directions: Original must keep the source pixels and a preset must change them.
    EXPECT_EQ(samePixels(after, source), c.samePixelsAsSource);
    if (!c.samePixelsAsSource) {
      // Applying the preset directly to the source gives the reference, so the project's path must
      // add no change of its own.
      EXPECT_TRUE(samePixels(after, op->adjustModeInfoMap->at(*c.mode).apply(source)));
    }
  }
}

TEST_F(OperationsHostTest, AFailedRenderIsAnErrorAndChangesNothing) {
  const QStringList stepsBefore = documentSteps();
  enterLayerOpt(*project, LayerOptAdjust::widgetData());
  auto op = std::dynamic_pointer_cast<LayerOptAdjust>(project->layerOptNt.value());
  ASSERT_NE(op, nullptr);
  // A value no slider can make: the render on the worker refuses the matrix it gives.
  op->adjustModeInfoMap->at(OptAdjustMode::brightness).value = std::nan("");
  // The task completes normally even though the render fails; the failure is reported through the
  // dialog.
  runTask(applyLayerOptShown(*project));
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().unknownError);
  EXPECT_FALSE(EZDialog::currentParams()->showCancel);  // the error form
  EXPECT_EQ(project->layerOptNt.value(), op);           // the operation stays, with its values
  EXPECT_TRUE(std::isnan(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value));
  // Compares the layer object itself, so a replacement with equal pixels would fail too.
  EXPECT_EQ(project->layers()[size_t(layerIndex())], layer);
  EXPECT_TRUE(samePixels(layer->getImage(), photo));
  EXPECT_EQ(documentSteps(), stepsBefore);
  // Closed here so that the dialog check in TearDown and the second apply start from a clear
  // state.
  runTask(EZDialog::dismiss());

  // Once the value is sound again the same operation applies.
  op->adjustModeInfoMap->at(OptAdjustMode::brightness).value = 70;
  // Reuses the operation that failed, which shows that the error left it entered and able to
  // finish.
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_EQ(documentSteps().size(), stepsBefore.size() + 1);
}
