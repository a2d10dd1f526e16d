/*
 * These tests check that a chosen filter preset gives the expected pixels in the live picture, in
 * the applied layer and on the preset tiles. The fixture starts the operation on a four-pixel
 * layer and counts its repaint requests. Expected images are mostly computed straight from the
 * preset or its colour matrix and compared with what the operation produces. An operation is set
 * up with init() and ended with leave() before it is released.
 */
#include "draw_engine/layer_opt/filter/filter.h"

#include <QTest>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/unredo_manager.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"
#include "ui/common/custom_paint_button.h"

namespace {

class FilterTest : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    project = Project::create();
    // Pixels run row by row: (1, 0) is half transparent and (0, 1) fully transparent, so alpha
    // handling is covered along with two opaque colours.
    image = imageOf(2, 2, {{200, 100, 50, 255}, {64, 32, 16, 128}, {0, 0, 0, 0}, {10, 200, 90, 255}});
    layer = project->addImageLayer(image);
    op = std::make_shared<LayerOptFilter>();
    // The callback captures the fixture, so the operation must not call it after the fixture is
    // gone; TearDown ends it in time.
    op->init({.layer = layer, .undoFlags = undoFlags(), .repaint = [this] { ++repaints; }});
  }
  ProjectUndoFlags undoFlags() const { return {project->undoAbleNt, project->redoAbleNt}; }
  void TearDown() override {
    op->leave();
    op.reset();
    DocumentEnv::TearDown();
  }

  std::shared_ptr<Project> project;
  QImage image;
  std::shared_ptr<LayerImage> layer;
  std::shared_ptr<LayerOptFilter> op;
  int repaints = 0;
};

}  // namespace

TEST_F(FilterTest, StartsOnOriginalWithTheLayerUnchanged) {
  EXPECT_EQ(op->filterModeNt->value(), OptFilterMode::none);
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op->displayFlags().showSourceButton);
  EXPECT_TRUE(op->displayFlags().showLayersSwitch);
  EXPECT_TRUE(op->displayFlags().focusLayerOnInit);
  ASSERT_NE(op->adjustModeInfoMap, nullptr);
  // The count includes "Original", which is the first entry and stands for no filter.
  EXPECT_EQ(op->adjustModeInfoMap->size(), 43u);
  EXPECT_EQ(op->adjustModeInfoMap->begin()->second.name(), "Original");
  EXPECT_TRUE(samePixels(livePicture(*op), image));
}

TEST_F(FilterTest, ChoosingAPresetRepaintsThroughItAndRecordsNothing) {
  op->onFilterModeChange(OptFilterMode::inkwell);
  EXPECT_EQ(repaints, 1);
  const QImage grey = livePicture(*op);
  // Grey means equal channels, with 1 allowed for rounding. The transparent pixel is left out here
  // and checked separately below.
  for (Px p : {pixelAt(grey, 0, 0), pixelAt(grey, 1, 0), pixelAt(grey, 1, 1)}) {
    EXPECT_LE(std::abs(p[0] - p[1]), 1);
    EXPECT_LE(std::abs(p[1] - p[2]), 1);
  }
  // Luma weights on the opaque red-brown pixel: 0.2126·200 + 0.7152·100 + 0.0722·50.
  EXPECT_NEAR(pixelAt(grey, 0, 0)[0], 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 1);
  EXPECT_EQ(pixelAt(grey, 0, 1), (Px{0, 0, 0, 0}));
  op->onFilterModeChange(OptFilterMode::none);
  // Grey can't be turned back into colour, so getting the exact image back shows that the preset
  // never altered the layer's own pixels.
  EXPECT_TRUE(samePixels(livePicture(*op), image));
  EXPECT_TRUE(op->unredo()->records().empty());
}

TEST_F(FilterTest, ReyesFromAShortcutSelectsItsTileAndItsRecipe) {
  // The panel is built before the mode changes, so its selection has to follow the operation
  // rather than be read once at creation.
  auto panel = op->bottomWidget();
  auto* list = dynamic_cast<CustomPaintButtonList<OptFilterMode>*>(panel.get());
  ASSERT_NE(list, nullptr);
  op->onFilterModeChange(OptFilterMode::reyes);
  // A negative index means no selection, and the cast to size_t below would turn it into a huge
  // position.
  ASSERT_GE(list->selectedIndex(), 0);
  EXPECT_EQ(list->items()[size_t(list->selectedIndex())], OptFilterMode::reyes);
  const Matrix5 recipe = genColorFilterMatrixFromList(
      {ColorFilterAddons::sepia(0.4), ColorFilterAddons::brightness(0.13), ColorFilterAddons::contrast(-0.05)});
  EXPECT_LE(maxImageDiff(livePicture(*op), recipe.colorFilter().apply(image)), 1);
}

TEST_F(FilterTest, ApplyWithOriginalGivesIdenticalPixelsAndAPresetChangesThem) {
  auto same = std::dynamic_pointer_cast<LayerImage>(runTask(op->apply()));
  ASSERT_NE(same, nullptr);
  // Applying gives a new layer with its own file even when no filter is chosen, so the source
  // layer and its file stay as they were.
  EXPECT_NE(same, layer);
  EXPECT_TRUE(samePixels(same->getImage(), image));
  EXPECT_NE(same->filePath(), layer->filePath());

  op->onFilterModeChange(OptFilterMode::xProII);
  auto changed = runTask(op->apply())->getImage();
  EXPECT_EQ(changed.size(), image.size());
  // The expected result starts from the original image, so the earlier apply must not have changed
  // what this one works on.
  EXPECT_TRUE(samePixels(changed, op->adjustModeInfoMap->at(OptFilterMode::xProII).apply(image)));
}

TEST_F(FilterTest, TilesShowEveryPresetInTableOrderAndReportTaps) {
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // This test runs a second operation on a larger photo, so it must call leave() itself; TearDown
  // ends only the fixture's own.
  const auto shared = std::make_shared<LayerOptFilter>();
  LayerOptFilter& filter = *shared;
  filter.init({.layer = project->addImageLayer(photo), .undoFlags = undoFlags(), .repaint = [this] { ++repaints; }});
  auto panel = filter.bottomWidget();
  auto* list = dynamic_cast<CustomPaintButtonList<OptFilterMode>*>(panel.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items(), filter.adjustModeInfoMap->keys());
  panel->resize(600, LayerOptFilter::kTileRowHeight);
  panel->show();
  // Both images are converted to the same format so that their raw pixel values can be compared
  // exactly.
  const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // The second tile shows the layer through "Clarendon", made from the one thumbnail of the tile's size.
  const QRect area = list->paintedRect(1);
  const QImage tile = filter.adjustModeInfoMap->at(OptFilterMode::clarendon)
                          .apply(genFilterThumbnail(photo, area.size()))
                          .convertToFormat(QImage::Format_ARGB32);
  // The samples lie near the top left, in the middle and three rows above the bottom, so a shifted
  // or wrongly scaled thumbnail is likely to show.
  for (QPoint p : {QPoint(5, 5), QPoint(32, 40), QPoint(60, area.height() - 3)})
    EXPECT_EQ(shot.pixel(area.topLeft() + p), tile.pixel(p));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->tileRect(1).center());
  EXPECT_EQ(filter.filterModeNt->value(), OptFilterMode::clarendon);
  const int before = repaints;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->tileRect(1).center());  // the selected tile
  // Tapping the tile that is already selected must not ask for another repaint.
  EXPECT_EQ(repaints, before);
  filter.leave();
}
