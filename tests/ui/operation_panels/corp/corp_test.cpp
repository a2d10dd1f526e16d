/*
 * Checks the crop operation from entering it to applying, undoing or cancelling it, on a real
 * project shown in a host canvas. The fixture puts a 400 × 300 layer on a 1000 × 500 board; a test
 * enters the operation, changes the crop rectangle by preset, tile, typed size, mouse drag, wheel
 * or pinch, and compares it in layer pixels. Gestures are given in view pixels, so points pass
 * through the operation's current board transform first. Applying runs as a task that must finish
 * before the layer list is read.
 */
#include "draw_engine/layer_opt/corp/corp.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <string>
#include <vector>

#include "canvas_host.h"
#include "document_env.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "test_support.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/round_button.h"
#include "ui/operation_panels/border_resize/size_display.h"
#include "ui/operation_panels/corp/ration_tiles.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

// Every pixel differs from its neighbours: (x, y) holds red x, green y, blue 7.
QImage coordinateImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  // Values wrap at 256, so x = 300 holds red 44. A cut that is off by one pixel shows up as a
  // colour off by one.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(x % 256, y % 256, 7));
  return image;
}

// Gives null for a name that is not in the crop presets, so the names must match the list exactly.
SizeRationPtr cropPreset(const QString& name) { return presetIn(corpRationList(), name); }

class CorpTest : public HostedOperationTest {
 protected:
  // The layer has to be in the project before showProject() paints the first frame. It sits at
  // index 1, which is why the tests read layers()[1] after applying.
  void SetUp() override {
    HostedOperationTest::SetUp();
    newProject(QSizeF(1000, 500));
    layer = project->addImageLayer(coordinateImage(400, 300));
    project->setCurrentLayer(1);
    showProject();
  }

  // Null if the project did not end up in a crop operation, hence the check that follows each
  // call.
  std::shared_ptr<LayerOptCorp> enter() { return enterOpt<LayerOptCorp>(); }
  // Reads the transform at each call, so a point has to be converted again after the view has been
  // panned or fitted.
  QPointF toView(const LayerOptCorp& op, QPointF layerPoint) const { return op.boardAffine()->transform(layerPoint); }

  // Kept so that a test can tell by pointer whether the project still holds the original layer or
  // a new one.
  std::shared_ptr<LayerImage> layer;
};

}  // namespace

// The fit scale is the smaller of 776 / 400 = 1.94 and 576 / 300 = 1.92, so the layer's bottom
// edge lands at 600 - 12 = 588.
TEST_F(CorpTest, StartsOnTheWholeLayerWithOriginalSelectedAndTheLockOn) {
  auto op = enter();
  ASSERT_TRUE(op);
  expectRect(op->corpRect, QRectF(0, 0, 400, 300));
  EXPECT_EQ(op->corpRectNt.value(), op->corpRect);
  EXPECT_EQ(op->rationNt->value()->name, "Original");
  EXPECT_EQ(op->rationNt->value()->ratio(), 400.0 / 300.0);
  EXPECT_TRUE(op->lockRation);
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::move);
  EXPECT_FALSE(project->showUnredoNt.value());
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::onlyLayer);
  // The layer fills the view less 12 pixels: 400 × 300 into 776 × 576 is limited by the height.
  EXPECT_NEAR(op->boardAffine()->transform(QPointF(0, 300)).y(), 588, 1e-9);

  auto tiles = op->bottomWidget();
  auto* row = dynamic_cast<RationTiles*>(tiles.get());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->selectedIndex(), 0);
  QStringList labels;
  for (const auto& r : row->items()) labels << r->name;
  EXPECT_EQ(labels, QStringList({"Original", "Free", "1:1", "16:9", "4:3", "3.5:1"}));
  // The longest name fits its tile whole, not cut with an ellipsis.
  row->resize(500, 96);
  // Has the row laid out and painted at its new size before its label font is measured.
  row->grab();
  EXPECT_LE(QFontMetrics(row->labelFont()).horizontalAdvance("Original"), CustomPaintButtonListView::kTileWidth - 4);
}

// A locked preset is worked out from the whole layer, not from the rectangle before it: 16:9 takes
// the full width of 400, a height of 225 and a top of (300 - 225) / 2 = 37.5.
TEST_F(CorpTest, PresetsSetTheLargestRectangleOfTheirRatioAndFreeUnlocksInPlace) {
  auto op = enter();
  ASSERT_TRUE(op);
  struct Case {
    QString name;
    QRectF rect;
    bool locked;
  };
  // The rows share one operation, so their order counts: "Free" must follow "1:1" to show that it
  // keeps that rectangle and releases the lock alone.
  const std::vector<Case> cases = {
      {"1:1", QRectF(50, 0, 300, 300), true},
      {"Free", QRectF(50, 0, 300, 300), false},  // the rectangle stays where it was
      {"16:9", QRectF(0, 37.5, 400, 225), true},
      {"3.5:1", QRectF(0, 150 - 400 / 7.0, 400, 800 / 7.0), true},
      {"4:3", QRectF(0, 0, 400, 300), true},
      {"Original", QRectF(0, 0, 400, 300), true},
  };
  for (const Case& c : cases) {
    op->rationNt->set(cropPreset(c.name));
    expectRect(op->corpRect, c.rect, c.name.toStdString());
    EXPECT_EQ(op->corpRectNt.value(), op->corpRect) << c.name.toStdString();
    EXPECT_EQ(op->lockRation, c.locked) << c.name.toStdString();
  }
}

// A turn swaps the sides about the centre and scales the result down if it leaves the layer. Two
// turns therefore do not restore the start: 400 × 300 becomes 225 × 300, then 300 × 225.
TEST_F(CorpTest, TappingTheSelectedTileTurnsTheRectangleInsideTheLayer) {
  auto op = enter();
  ASSERT_TRUE(op);
  auto tiles = op->bottomWidget();
  auto* row = dynamic_cast<RationTiles*>(tiles.get());
  ASSERT_TRUE(row);
  row->resize(500, 96);
  row->show();
  const QPoint original = row->tileRect(0).center();
  // Mouse events go to the viewport, the widget whose coordinates tileRect() is used in here.
  QTest::mouseClick(row->viewport(), Qt::LeftButton, Qt::NoModifier, original);
  // 400 × 300 about (200, 150): the height stays 300, the width becomes 300 × 300 / 400.
  expectRect(op->corpRect, QRectF(87.5, 0, 225, 300));
  EXPECT_EQ(op->rationNt->value()->name, "Original");
  EXPECT_EQ(op->corpRectNt.value(), op->corpRect);
  // A second turn exchanges the sides again, about the same centre.
  QTest::mouseClick(row->viewport(), Qt::LeftButton, Qt::NoModifier, original);
  expectRect(op->corpRect, QRectF(50, 37.5, 300, 225));

  // Another tile selects its preset.
  QTest::mouseClick(row->viewport(), Qt::LeftButton, Qt::NoModifier, row->tileRect(2).center());
  EXPECT_EQ(op->rationNt->value()->name, "1:1");
  EXPECT_EQ(row->selectedIndex(), 2);
}

TEST_F(CorpTest, TurningNearTheEdgeShrinksToFit) {
  auto op = enter();
  ASSERT_TRUE(op);
  // Turned, the 100 × 50 rectangle is 50 × 100, which is within both bounds, so the sides are
  // exchanged without scaling and the centre stays at (350, 125).
  op->corpRect = QRectF(300, 100, 100, 50);  // centre (350, 125): 100 wide at most, 250 high at most
  op->rotateCropRect();
  expectRect(op->corpRect, QRectF(325, 75, 50, 100));
  // With no width or height there is no ratio to turn by, and the rectangle has to come back
  // unchanged.
  op->corpRect = QRectF(0, 0, 0, 0);  // nothing to turn
  op->rotateCropRect();
  EXPECT_EQ(op->corpRect, QRectF(0, 0, 0, 0));
}

TEST_F(CorpTest, ATypedSizeCentresOnTheOldCentreFreesThePresetAndFitsTheView) {
  auto op = enter();
  ASSERT_TRUE(op);
  // The old centre is (200, 150), so the new left edge is 200 - 300 = -100 and the top is 150 - 50
  // = 100.
  op->onSizeSave(QSizeF(600, 100));  // wider than the layer: not pulled back inside
  expectRect(op->corpRect, QRectF(-100, 100, 600, 100));
  EXPECT_EQ(op->corpRectNt.value(), op->corpRect);
  EXPECT_TRUE(op->rationNt->value()->isFree());
  EXPECT_FALSE(op->lockRation);
  // 600 × 100 into the view less 60 a side (680 × 480): limited by the width.
  EXPECT_NEAR(toView(*op, op->corpRect.topLeft()).x(), 60, 1e-9);
  EXPECT_NEAR(toView(*op, op->corpRect.bottomRight()).x(), 740, 1e-9);
}

TEST_F(CorpTest, TapsOutsideFadeTheOutlineAndDragsThenPanTheView) {
  auto op = enter();
  ASSERT_TRUE(op);
  // At the opening scale of 1.92, 40 layer pixels are 76.8 view pixels, well past the margin.
  const QPointF outside = toView(*op, QPointF(-40, 150));  // beyond the 32-pixel margin
  host->click(outside);
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::none);
  const QRectF before = op->corpRect;
  const QPointF origin = toView(*op, QPointF(0, 0));
  // This starts over the crop rectangle, where a drag would move it in the move state. With the
  // flag at none it shifts the view instead.
  host->drag(QPointF(400, 300), QPointF(450, 320));
  EXPECT_EQ(op->corpRect, before);
  // The first movement starts the drag; the rest pans.
  EXPECT_NEAR(toView(*op, QPointF(0, 0)).x() - origin.x(), 50 - CanvasHost::kFirstStep, 1e-9);
  // The pan has moved the layer, so the centre is converted anew before tapping it.
  host->click(toView(*op, QPointF(200, 150)));
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::move);
}

// The three drags build on each other: the corner shrinks the rectangle, which leaves room to move
// it, and the moved rectangle is then narrowed from the left.
TEST_F(CorpTest, DragsWithTheMouseKeepTheAspectAndStayInsideTheLayer) {
  auto op = enter();
  ASSERT_TRUE(op);
  // Bottom-right corner towards the centre: the layer's own aspect is kept.
  host->drag(toView(*op, QPointF(398, 298)), toView(*op, QPointF(300, 250)));
  EXPECT_NEAR(op->corpRect.width() / op->corpRect.height(), 4.0 / 3.0, 1e-9);
  EXPECT_NEAR(op->corpRect.left(), 0, 1e-9);
  EXPECT_NEAR(op->corpRect.top(), 0, 1e-9);
  EXPECT_LT(op->corpRect.width(), 320);
  EXPECT_EQ(op->corpRectNt.value(), op->corpRect);

  // The inside moves the whole rectangle, never past the layer's edges.
  const QSizeF size = op->corpRect.size();
  // The target lies far outside the layer, so the rectangle ends against the right and bottom
  // edges with its size untouched.
  host->drag(toView(*op, op->corpRect.center()), toView(*op, op->corpRect.center() + QPointF(500, 500)));
  EXPECT_EQ(op->corpRect.size(), size);
  EXPECT_NEAR(op->corpRect.right(), 400, 1e-9);
  EXPECT_NEAR(op->corpRect.bottom(), 300, 1e-9);

  // Free: the left edge alone, dragged past the right one, stops 32 view pixels before it.
  op->rationNt->set(cropPreset("Free"));
  const double right = op->corpRect.right();
  // Starts one pixel inside the left edge and halfway down, away from the corners, so that just
  // this edge is caught.
  host->drag(toView(*op, QPointF(op->corpRect.left() + 1, op->corpRect.center().y())),
             toView(*op, QPointF(right + 200, op->corpRect.center().y())));
  EXPECT_NEAR(op->corpRect.right(), right, 1e-9);
  // The minimum is fixed in view pixels, so in layer pixels it depends on the zoom: at a scale of
  // 1.92, 32 becomes about 16.7.
  EXPECT_NEAR(op->corpRect.width(), corpRectMinSide(*op->boardAffine()), 1e-9);
}

// These events go to the project directly, not through the host's gesture detector. One wheel step
// divides or multiplies the sides by 1.1 about the centre, and the pinch factor applies to the
// rectangle as it was when the pinch began: 300 × 0.5 = 150.
TEST_F(CorpTest, PinchAndWheelScaleTheRectangleInsideTheLayer) {
  auto op = enter();
  ASSERT_TRUE(op);
  op->rationNt->set(cropPreset("1:1"));
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, 1), QPointF(400, 300)});
  expectRect(op->corpRect, QRectF(200 - 150 / 1.1, 150 - 150 / 1.1, 300 / 1.1, 300 / 1.1));
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -1), QPointF(400, 300)});
  expectRect(op->corpRect, QRectF(50, 0, 300, 300));  // back to touching the layer's top and bottom
  project->onScaleStart(QPointF(400, 300), QPointF(300, 300), QPointF(500, 300));
  project->onScaleUpdate(ScaleEvent{QPointF(400, 300), 0.5, 0});
  expectRect(op->corpRect, QRectF(125, 75, 150, 150));
  EXPECT_EQ(op->corpRectNt.value(), op->corpRect);
  project->onScaleEnd();
}

TEST_F(CorpTest, ApplyCutsTheRoundedRectangleIntoALayerThatKeepsItsPlace) {
  auto op = enter();
  ASSERT_TRUE(op);
  const AffineTransform placeBefore = layer->affine();
  // Each edge is rounded, not the size: the width is 20.5 - 10.4 = 10.1, which would round to 10,
  // but the edges 10 and 21 give 11.
  op->corpRect = QRectF(QPointF(10.4, 5), QPointF(20.5, 25.6));
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_FALSE(EZDialog::isOpen());
  auto cut = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
  ASSERT_TRUE(cut);
  // Applying puts a new layer in the same slot and leaves the old one intact, which is what undo
  // brings back.
  ASSERT_NE(cut, layer);
  EXPECT_EQ(cut->size(), QSizeF(11, 21));  // edges 10, 21 and 5, 26
  const QImage pixels = cut->getImage();
  ASSERT_EQ(pixels.size(), QSize(11, 21));
  // The four corners and one inner pixel. Pixel (0, 0) of the cut must hold the colour of (10, 5)
  // in the source.
  for (QPoint p : {QPoint(0, 0), QPoint(10, 0), QPoint(0, 20), QPoint(10, 20), QPoint(4, 9)})
    EXPECT_EQ(pixels.pixelColor(p), QColor(10 + p.x(), 5 + p.y(), 7)) << p.x() << "," << p.y();
  // The cut pixels sit where they sat on the board.
  for (QPointF p : {QPointF(0, 0), QPointF(11, 21), QPointF(3.5, 7)})
    EXPECT_NEAR(QLineF(cut->affine().transform(p), placeBefore.transform(p + QPointF(10, 5))).length(), 0, 1e-9);

  const AffineTransform placeAfter = cut->affine();
  // Undo and redo swap the same two layer objects, so pointers are compared as well as the
  // transforms.
  runTask(project->undo());
  EXPECT_EQ(project->layers()[1], layer);
  EXPECT_EQ(layer->affine().matrix(), placeBefore.matrix());
  EXPECT_EQ(layer->size(), QSizeF(400, 300));
  runTask(project->redo());
  EXPECT_EQ(project->layers()[1], cut);
  EXPECT_EQ(cut->affine().matrix(), placeAfter.matrix());
}

TEST_F(CorpTest, PartsOutsideTheLayerComeOutTransparentAndACropIsNeverEmpty) {
  auto op = enter();
  ASSERT_TRUE(op);
  op->onSizeSave(QSizeF(600, 100));  // (-100, 100) to (500, 200)
  runTask(applyLayerOptShown(*project));
  auto wide = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
  ASSERT_TRUE(wide);
  const QImage pixels = wide->getImage();
  ASSERT_EQ(pixels.size(), QSize(600, 100));
  // Cut pixel 50 is layer x = -50 and cut pixel 550 is layer x = 450, both off the layer. Cut
  // pixel (100, 0) is the layer's (0, 100).
  EXPECT_EQ(pixels.pixelColor(50, 50).alpha(), 0);
  EXPECT_EQ(pixels.pixelColor(550, 50).alpha(), 0);
  EXPECT_EQ(pixels.pixelColor(100, 0), QColor(0, 100, 7));

  // Applying left the operation, so it is entered again, now on the 600 × 100 layer just made.
  enterLayerOpt(*project, LayerOptCorp::widgetData());
  auto again = std::dynamic_pointer_cast<LayerOptCorp>(project->layerOptNt.value());
  ASSERT_TRUE(again);
  // Both x edges round to 300 and both y edges to 20, an empty size that is raised to 1 × 1.
  again->corpRect = QRectF(300.1, 20.2, 0.2, 0.1);  // rounds to nothing
  runTask(applyLayerOptShown(*project));
  EXPECT_EQ(project->layers()[1]->size(), QSizeF(1, 1));
}

TEST_F(CorpTest, CancelLeavesTheLayerAndTheViewAsTheyWere) {
  // Read before entering, because the operation fits the view to the layer; cancelling has to
  // bring this transform back.
  const AffineTransform view = project->board()->affine();
  const size_t steps = project->unredoManager->records().size();
  auto op = enter();
  ASSERT_TRUE(op);
  host->drag(toView(*op, QPointF(2, 2)), toView(*op, QPointF(100, 100)));
  // Entering a null operation leaves the current one without applying it, so no undo record may be
  // added.
  enterLayerOpt(*project, nullptr);
  EXPECT_EQ(project->layers()[1], layer);
  EXPECT_EQ(project->board()->affine(), view);
  EXPECT_EQ(project->unredoManager->records().size(), steps);
  EXPECT_TRUE(project->showUnredoNt.value());
}

// The result's size comes from the rectangle, not from visible content: 1:1 in 50 × 40 gives 40 ×
// 40 even though no pixel is opaque.
TEST_F(CorpTest, AFullyTransparentLayerCropsToTransparentPixels) {
  project->addImageLayer(solid(50, 40, Qt::transparent));
  project->setCurrentLayer(2);
  auto op = enter();
  ASSERT_TRUE(op);
  op->rationNt->set(cropPreset("1:1"));
  runTask(applyLayerOptShown(*project));
  auto cut = std::dynamic_pointer_cast<LayerImage>(project->layers()[2]);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), QSizeF(40, 40));
  EXPECT_EQ(cut->getImage().pixelColor(20, 20).alpha(), 0);
}

TEST_F(CorpTest, TheSizePillOfTheBarTakesSizesWithinTheLayerOnly) {
  auto op = enter();
  ASSERT_TRUE(op);
  auto bar = project->layerOptBottomOpt();
  // The bar becomes part of the host's window, so the dialog opened by the pill can be found under
  // the host.
  bar->setParent(host.get());
  bar->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));  // the fields check what is typed while focused
  // The object name picks the widget, and the cast relies on that name belonging to a SizeDisplay.
  auto* pill = static_cast<SizeDisplay*>(bar->findChild<QWidget*>("CorpSizeDisplay"));
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->text(), QString::fromUtf8("Size: 400 × 300"));
  QTest::mouseClick(pill, Qt::LeftButton);
  auto* in = host->findChild<SizeInput*>();
  ASSERT_TRUE(in);
  // Empties the field key by key before typing, so an empty text just clears it.
  const auto type = [](QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  };
  type(in->widthField(), "401");  // the layer is the largest crop
  EXPECT_EQ(in->messageLabel()->text(), "Cannot exceed (400, 300)!");
  EXPECT_FALSE(in->saveButton()->isEnabled());
  type(in->widthField(), "");
  EXPECT_FALSE(in->saveButton()->isEnabled());
  // Still linked, so the height becomes 15 × 3 / 4 = 11.25, shown as 11, and both sides are too
  // small.
  type(in->widthField(), "15");
  EXPECT_EQ(in->messageLabel()->text(), "Cannot be less than (16, 16)!");
  EXPECT_FALSE(in->saveButton()->isEnabled());
  in->linkButton()->click();  // unlinked: the height is typed apart
  type(in->widthField(), "120");
  // The height was left at 11 by the linked edit, so Save becomes available only once this is
  // typed.
  type(in->heightField(), "80");
  ASSERT_TRUE(in->saveButton()->isEnabled());
  QTest::mouseClick(in->saveButton(), Qt::LeftButton);
  // Centred on the old centre (200, 150): 200 - 60 = 140 and 150 - 40 = 110.
  expectRect(op->corpRect, QRectF(140, 110, 120, 80));
  EXPECT_TRUE(op->rationNt->value()->isFree());
  EXPECT_EQ(pill->text(), QString::fromUtf8("Size: 120 × 80"));
  EXPECT_EQ(project->layers()[1], layer);  // nothing applied yet
}
