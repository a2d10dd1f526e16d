/*
 * Exercises the board resize operation from entry to recorded step, driving it through presets,
 * typed sizes, turns, mouse drags, wheel and pinch. Each of these changes the operation's own
 * rectangle, held in the old board's coordinates, while the project's layers stay untouched until
 * the apply task runs. Applying makes that rectangle the new board and shifts each layer's
 * transform so that it stays in place, as one undoable step. A second fixture renders the applied
 * result at several export sizes and inspects the outermost pixels.
 */
#include "draw_engine/layer_opt/border_resize/board_resize.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../corp/canvas_host.h"
#include "document_env.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/corp/corp.h"
#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "draw_engine/project/paint_snapshot.h"
#include "test_support.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/operation_panels/border_resize/size_display.h"
#include "ui/operation_panels/corp/ration_tiles.h"
#include "ui/operation_panels/operation_panels.h"
#include "utils/image_save_param.h"

namespace {

SizeRationPtr boardPreset(const QString& name) { return presetIn(boardRationList(), name); }

// Holds a 2048 square board with a turned picture and a colour layer on it. The square makes
// expected values easy to follow: the centre is (1024, 1024), and a ratio kept from the whole
// board means width equals height.
class BoardResizeTest : public HostedOperationTest {
 protected:
  void SetUp() override {
    HostedOperationTest::SetUp();
    newProject(QSizeF(2048, 2048));
    image = project->addImageLayer(solid(300, 200, Qt::red));
    AffineTransform turned = image->affine();
    turned.rotationNoPerspective(0.3);  // a turned layer keeps its turn
    image->setAffine(turned);
    color = project->addColorLayer(Qt::blue);
    // Index 0 is the board itself, which has to be current when the operation is entered. The
    // picture and the colour layer follow from index 1, where places() starts.
    project->setCurrentLayer(0);
    showProject();
  }

  std::shared_ptr<LayerOptBoardResize> enter() { return enterOpt<LayerOptBoardResize>(); }
  // Returns copies of the layer matrices, so a list taken before an apply can still be compared
  // afterwards. Entry i belongs to layer i + 1, because the board is left out.
  std::vector<AffineTransform::Matrix> places() const {
    std::vector<AffineTransform::Matrix> out;
    for (int i = 1; i <= project->lastIndex(); ++i) out.push_back(project->layers()[size_t(i)]->affine().matrix());
    return out;
  }
  QStringList stepNames() const {
    QStringList out;
    for (const auto& r : project->unredoManager->records()) out << r.name;
    return out;
  }

  std::shared_ptr<LayerImage> image;
  std::shared_ptr<LayerColor> color;
};

}  // namespace

TEST_F(BoardResizeTest, StartsOnTheWholeBoardShownWithRoomAround) {
  auto op = enter();
  ASSERT_TRUE(op);
  expectRect(op->boardRect, QRectF(0, 0, 2048, 2048));
  EXPECT_EQ(op->rectNt.value(), op->boardRect);
  EXPECT_EQ(op->rationNt->value()->name, "Original");
  EXPECT_TRUE(op->lockRation);
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::move);
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op->paintOtherLayers());
  EXPECT_FALSE(project->showUnredoNt.value());
  // Pointers are compared, not values: the operation works on the host board's own transform, so a
  // change of view made through one is seen through the other.
  EXPECT_EQ(op->boardAffine(), &project->board()->affine());
  // The board in the view less 60 a side: 480 high, centred.
  EXPECT_NEAR(op->boardAffine()->transform(QPointF(0, 0)).y(), 60, 1e-9);
  // The view is 600 high, so 60 is left above and below and 480 screen units show 2048 board
  // units. The bottom edge therefore lies at 60 + 480 = 540.
  EXPECT_NEAR(op->boardAffine()->transform(QPointF(2048, 2048)).y(), 540, 1e-9);
  auto tiles = op->bottomWidget();
  auto* row = dynamic_cast<RationTiles*>(tiles.get());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->selectedIndex(), 0);
}

// The operation resizes the board of the project that hosts it, whichever project was made last.
TEST_F(BoardResizeTest, ApplyResizesTheHostsBoardWhenAnotherProjectIsCurrent) {
  const size_t steps = project->unredoManager->records().size();
  auto op = enter();
  ASSERT_TRUE(op);
  const auto other = Project::create();
  // Makes openProject() return a project other than the host. An operation that looked up its
  // project there would resize the 300 × 200 board, which the last checks would catch.
  setOpenProject(other);
  other->createBoard(QSizeF(300, 200));
  ASSERT_NE(openProject(), project);
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  ASSERT_EQ(project->unredoManager->records().size(), steps + 1);
  EXPECT_EQ(project->unredoManager->records().back().name, "Resize board");
  EXPECT_TRUE(other->unredoManager->records().empty());
  EXPECT_EQ(other->board()->size(), QSizeF(300, 200));
}

// An untouched rectangle still adds one step, but with no bound data. The matrices are compared
// exactly, as a shift by zero must leave each value as it was.
TEST_F(BoardResizeTest, ApplyRightAfterTheStartRecordsAStepThatChangesNothing) {
  const auto before = places();
  const size_t steps = project->unredoManager->records().size();
  auto op = enter();
  ASSERT_TRUE(op);
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  ASSERT_EQ(project->unredoManager->records().size(), steps + 1);
  const OptRecord& step = project->unredoManager->records().back();
  EXPECT_EQ(step.name, "Resize board");
  EXPECT_TRUE(step.bindData.empty());
  EXPECT_EQ(project->board()->size(), QSizeF(2048, 2048));
  EXPECT_EQ(places(), before);
}

TEST_F(BoardResizeTest, ATypedSizeAppliedMovesTheOriginAndEveryLayerKeepsItsPlace) {
  const auto before = places();
  // Three points not on one line fix a transform without perspective completely, so a wrong turn,
  // scale or shift would show at one of them at least.
  const std::vector<QPointF> probes = {QPointF(0, 0), QPointF(17.5, 3), QPointF(300, 200)};
  auto op = enter();
  ASSERT_TRUE(op);
  op->onSizeSave(QSizeF(3000, 2000));
  // A typed size keeps the centre of the rectangle: 1024 - 3000 / 2 = -476 and 1024 - 2000 / 2 =
  // 24.
  expectRect(op->boardRect, QRectF(-476, 24, 3000, 2000));
  EXPECT_EQ(op->rationNt->value()->name, "Original");  // the preset stays
  // The new rectangle fills the view less 60 a side (680 × 480): limited by the width.
  EXPECT_NEAR(op->boardAffine()->transform(op->boardRect.topLeft()).x(), 60, 1e-9);
  // The scale is the smaller of 680 / 3000 and 480 / 2000, about 0.227 against 0.24, so the width
  // fills its room exactly and the right edge lies at 60 + 680 = 740.
  EXPECT_NEAR(op->boardAffine()->transform(op->boardRect.bottomRight()).x(), 740, 1e-9);
  auto pill = op->bottomOpt();
  EXPECT_EQ(static_cast<SizeDisplay*>(pill.get())->text(), QString::fromUtf8("Size: 3000 × 2000"));

  // Copied before the apply, so the later comparison does not depend on what applying does to
  // savedBoardAffine.
  const AffineTransform view = *project->savedBoardAffine;
  const std::weak_ptr<LayerOptBoardResize> gone = op;
  // Drops the test's own reference, leaving the project as the operation's owner. The size pill is
  // still alive here, so the expiry check also shows that it does not keep the operation alive.
  op.reset();
  runTask(applyLayerOptShown(*project));
  EXPECT_TRUE(gone.expired());  // the steps below run without the operation
  EXPECT_FALSE(project->isInLayerOpt());
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(project->board()->size(), QSizeF(3000, 2000));
  EXPECT_EQ(project->board()->affine(), view);  // the host shows the new origin where the old one was
  for (size_t i = 0; i < before.size(); ++i)
    for (QPointF p : probes) {
      // The new origin is the old point (-476, 24), so coordinates on the new board are the old
      // ones less that: x grows by 476 and y falls by 24.
      const QPointF moved = project->layers()[i + 1]->affine().transform(p);
      const QPointF was = AffineTransform::transformByMatrix(before[i], p);
      EXPECT_NEAR(moved.x(), was.x() + 476, 1e-9);
      EXPECT_NEAR(moved.y(), was.y() - 24, 1e-9);
    }
  EXPECT_EQ(image->size(), QSizeF(300, 200));  // no pixel or size changes
  EXPECT_EQ(color->size(), QSizeF(2048, 2048));

  // Undo and redo are compared exactly, without a tolerance: they have to bring back the same
  // matrix values, and repeating them must not build up rounding errors.
  const auto after = places();
  runTask(project->undo());
  EXPECT_EQ(project->board()->size(), QSizeF(2048, 2048));
  EXPECT_EQ(places(), before);
  runTask(project->redo());
  EXPECT_EQ(project->board()->size(), QSizeF(3000, 2000));
  EXPECT_EQ(places(), after);
  runTask(project->undo());
  EXPECT_EQ(places(), before);
}

TEST_F(BoardResizeTest, BoardsOutsideTheLimitsAreRefusedWithAMessage) {
  struct Case {
    QRectF rect;
    QString refusal;
  };
  // Each ordinary comparison with NaN is false, so checks against the smallest and largest side
  // alone would let it through; it has a message of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limits apply to whole sides: 4096.4 by 15.5 rounds to 4096 by 16, exactly on both limits,
  // while 4096.5 becomes 4097 and 15.4 becomes 15, each one past its limit.
  const std::vector<Case> cases = {
      {QRectF(0, 0, 4096, 16), ""},
      {QRectF(-10, 5, 4096.4, 15.5), ""},  // sides are judged rounded
      {QRectF(0, 0, 4096.5, 100), "Cannot exceed (4096, 4096)!"},
      {QRectF(0, 0, 100, 5000), "Cannot exceed (4096, 4096)!"},
      {QRectF(0, 0, 15.4, 100), "Cannot be less than (16, 16)!"},
      {QRectF(0, 0, 100, 0), "Cannot be less than (16, 16)!"},
      {QRectF(0, 0, nan, 100), "The new board is not a valid rectangle"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LayerOptBoardResize::refusalOf(c.rect), c.refusal) << c.rect.width() << " x " << c.rect.height();

  const size_t steps = project->unredoManager->records().size();
  const auto before = places();
  auto op = enter();
  ASSERT_TRUE(op);
  // Set directly to get a rectangle over the limit. The refused apply must leave the operation
  // running, with the message shown, no step recorded, and the board and layers unchanged.
  op->boardRect = QRectF(0, 0, 4200, 1000);  // as a turn of a wide typed board can make it
  runTask(applyLayerOptShown(*project));
  EXPECT_TRUE(project->isInLayerOpt());
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, "Cannot exceed (4096, 4096)!");
  EXPECT_EQ(project->unredoManager->records().size(), steps);
  EXPECT_EQ(project->board()->size(), QSizeF(2048, 2048));
  EXPECT_EQ(places(), before);
}

TEST_F(BoardResizeTest, PresetsFitTheBoardAndTurningIsBoundedByNothing) {
  auto op = enter();
  ASSERT_TRUE(op);
  op->rationNt->set(boardPreset("16:9"));
  // The largest 16:9 rectangle in the board, centred: 2048 × 9 / 16 = 1152 high, with (2048 -
  // 1152) / 2 = 448 above it. Choosing Free next keeps this rectangle and only releases the ratio.
  expectRect(op->boardRect, QRectF(0, 448, 2048, 1152));
  op->rationNt->set(boardPreset("Free"));
  expectRect(op->boardRect, QRectF(0, 448, 2048, 1152));
  EXPECT_FALSE(op->lockRation);
  op->rotateCropRect();
  // A turn swaps the sides about the centre, which stays at (1024, 1024), so the 448 margin moves
  // from the top to the left.
  expectRect(op->boardRect, QRectF(448, 0, 1152, 2048));
  op->rationNt->set(boardPreset("3.5:1"));
  op->rotateCropRect();  // reaches past the board and the canvas
  expectRect(op->boardRect, QRectF(1024 - 2048 / 7.0, 0, 4096 / 7.0, 2048));
  op->boardRect = QRectF(0, 0, 2048, 500);
  op->rotateCropRect();
  // The centre here is (1024, 250). Swapping the sides to 500 × 2048 gives a left of 1024 - 250 =
  // 774 and a top of 250 - 1024 = -774, and the part above the board is kept.
  expectRect(op->boardRect, QRectF(774, -774, 500, 2048));
  EXPECT_EQ(op->rectNt.value(), op->boardRect);
  op->rationNt->set(boardPreset("Original"));
  expectRect(op->boardRect, QRectF(0, 0, 2048, 2048));
}

TEST_F(BoardResizeTest, MouseDragsMoveWithinTheVisibleCanvasAndResizeByEdges) {
  auto op = enter();
  ASSERT_TRUE(op);
  // The visible canvas in board coordinates, which bounds a move. It is wider than the board, so
  // the rectangle may leave the board as long as it stays in view.
  const QRectF limit(op->boardAffine()->invTransform(QPointF(0, 0)),
                     op->boardAffine()->invTransform(QPointF(kView.width(), kView.height())));
  // The inside: the rectangle moves, its size kept, up to the edge of the visible canvas.
  host->drag(QPointF(400, 300), QPointF(900, 300));
  EXPECT_EQ(op->boardRect.size(), QSizeF(2048, 2048));
  // A 500 pixel drag asks for over 2000 board units, far more than the room on the right, so the
  // rectangle stops with its edge on the limit.
  EXPECT_NEAR(op->boardRect.right(), limit.right(), 1e-6);
  EXPECT_EQ(op->rectNt.value(), op->boardRect);

  // The top edge with the ratio locked: the rectangle narrows towards the left, its right edge staying.
  const QRectF moved = op->boardRect;
  const QPointF topMid = op->boardAffine()->transform(QPointF(moved.center().x(), moved.top()));
  // Starts 2 pixels inside the top edge, near enough to grab that edge instead of moving the whole
  // rectangle.
  host->drag(topMid + QPointF(0, 2), topMid + QPointF(0, 120));
  EXPECT_GT(op->boardRect.top(), moved.top());
  EXPECT_NEAR(op->boardRect.right(), moved.right(), 1e-6);
  EXPECT_NEAR(op->boardRect.bottom(), moved.bottom(), 1e-6);
  EXPECT_NEAR(op->boardRect.width(), op->boardRect.height(), 1e-6);

  // Applied partly off the board, the new board reaches past the old one on one side.
  const QRectF placed = op->boardRect;
  runTask(applyLayerOptShown(*project));
  EXPECT_NEAR(project->board()->size().width(), placed.width(), 1e-9);
  EXPECT_NEAR(project->board()->size().height(), placed.height(), 1e-9);
}

TEST_F(BoardResizeTest, ATapOutsideFadesTheFrameAndGesturesThenMoveTheView) {
  auto op = enter();
  ASSERT_TRUE(op);
  host->click(QPointF(5, 5));  // the canvas corner, outside the frame and its margin
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::none);
  const QRectF rect = op->boardRect;
  const QPointF origin = op->boardAffine()->transform(QPointF(0, 0));
  host->drag(QPointF(400, 300), QPointF(440, 300));
  EXPECT_EQ(op->boardRect, rect);
  // The first step of a simulated drag does not count towards the movement, so the view shifts by
  // 40 less that step.
  EXPECT_NEAR(op->boardAffine()->transform(QPointF(0, 0)).x() - origin.x(), 40 - CanvasHost::kFirstStep, 1e-9);
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -1), QPointF(400, 300)});
  EXPECT_EQ(op->boardRect, rect);
  // The view has moved, so the point to tap is worked out from the current transform. A tap inside
  // the frame makes it adjustable again.
  host->click(op->boardAffine()->transform(QPointF(1024, 1024)));
  EXPECT_EQ(op->adjustFlag, CorpAdjustFlag::move);
}

TEST_F(BoardResizeTest, PinchAndWheelScaleInsideTheBoardAndUpdateTheSizeText) {
  auto op = enter();
  ASSERT_TRUE(op);
  auto pill = op->bottomOpt();
  auto* display = static_cast<SizeDisplay*>(pill.get());
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, 1), QPointF(400, 300)});
  // One wheel step divides the sides by 1.1: 2048 / 1.1 is about 1861.8, shown as 1862. The pinch
  // to 0.5 then halves the unrounded width to about 930.9, shown as 931.
  EXPECT_NEAR(op->boardRect.width(), 2048 / 1.1, 1e-6);
  EXPECT_EQ(display->text(), QString::fromUtf8("Size: 1862 × 1862"));
  project->onScaleStart(QPointF(400, 300), QPointF(300, 300), QPointF(500, 300));
  project->onScaleUpdate(ScaleEvent{QPointF(400, 300), 0.5, 0});
  EXPECT_NEAR(op->boardRect.width(), 1024 / 1.1, 1e-6);
  EXPECT_EQ(display->text(), QString::fromUtf8("Size: 931 × 931"));
  project->onScaleEnd();
  // A rectangle larger than the board is brought back inside it by the first step.
  op->onSizeSave(QSizeF(3000, 2600));
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, -1), QPointF(400, 300)});
  EXPECT_LE(op->boardRect.right(), 2048 + 1e-9);
  EXPECT_GE(op->boardRect.top(), -1e-9);
  EXPECT_GT(op->boardRect.width(), 0);
}

TEST_F(BoardResizeTest, ARectangleCentredOffTheBoardIsNotCollapsedByScaling) {
  auto op = enter();
  ASSERT_TRUE(op);
  // Spans x from -300 to -100, so it shares no area with the board. Fitting it inside about its
  // own centre would leave no size at all, so the wheel step must change nothing.
  op->boardRect = QRectF(-300, 100, 200, 200);  // centre left of the board
  project->onWheelScrollEvent(PointerScrollEvent{QPointF(0, 1), QPointF(400, 300)});
  EXPECT_EQ(op->boardRect, QRectF(-300, 100, 200, 200));
}

namespace {

// A photo's board with a colour layer under a picture that covers it edge to edge.
class BoardEdgeTest : public HostedOperationTest {
 protected:
  // A new project of its own, shown.
  void build() {
    // Runs once for each order of operations, so the second round starts from an uncropped picture
    // and an unresized board. The old host is released before its project is replaced.
    host.reset();
    newProject(QSizeF(640, 427));
    project->addColorLayer(kUnder);
    // the photo the board was made from, on it pixel for pixel
    auto photo = project->addImageLayer(solid(640, 427, kPhoto));
    // With the identity transform one picture pixel is one board unit, so the picture's edges lie
    // exactly on the board's edges. Any colour seen from below must then come from the crop or the
    // resize.
    photo->setAffine(AffineTransform());
    showProject();
  }

  // The number of pixels on the four edges of `image` that show any of the colour below the picture.
  static int edgePixelsNotOfThePhoto(const QImage& image) {
    // Each channel may differ by 2 to allow for rounding. The two colours are far apart, 210 in
    // red alone, so even 2% of the lower one showing through moves red by about 4 and is counted.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int off = 0;
    auto check = [&](int x, int y) {
      const QColor c = rgb.pixelColor(x, y);
      if (std::abs(c.red() - kPhoto.red()) > 2 || std::abs(c.green() - kPhoto.green()) > 2 ||
          std::abs(c.blue() - kPhoto.blue()) > 2)
        ++off;
    };
    for (int x = 0; x < rgb.width(); ++x) {
      check(x, 0);
      check(x, rgb.height() - 1);
    }
    for (int y = 0; y < rgb.height(); ++y) {
      check(0, y);
      check(rgb.width() - 1, y);
    }
    return off;
  }

  static inline const QColor kUnder{20, 40, 230};
  static inline const QColor kPhoto{230, 200, 40};
};

}  // namespace

// Crop 1:1 of the picture and the board resized 1:1, in either order: the picture still covers the board, and none
// of the colour below shows at any edge of an export of any size.
TEST_F(BoardEdgeTest, ASquareCropAndASquareBoardShowNothingBelowAtAnyEdge) {
  // The assertions return from the lambda only, which is why it must return nothing. Index 2 is
  // the picture, added after the colour layer.
  const auto cropSquare = [&] {
    project->setCurrentLayer(2);
    auto crop = enterOpt<LayerOptCorp>();
    ASSERT_TRUE(crop);
    crop->rationNt->set(presetIn(corpRationList(), "1:1"));
    runTask(applyLayerOptShown(*project));
    ASSERT_FALSE(project->isInLayerOpt());
  };
  const auto boardSquare = [&] {
    project->setCurrentLayer(0);
    auto board = enterOpt<LayerOptBoardResize>();
    ASSERT_TRUE(board);
    board->rationNt->set(boardPreset("1:1"));
    runTask(applyLayerOptShown(*project));
    ASSERT_FALSE(project->isInLayerOpt());
  };
  for (const bool cropFirst : {true, false}) {
    SCOPED_TRACE(cropFirst ? "crop, then board" : "board, then crop");
    build();
    if (cropFirst) cropSquare();
    boardSquare();
    if (!cropFirst) cropSquare();
    const QSizeF boardSize = project->board()->size();
    // The square takes the shorter side, 427. Centred on a width of 640 it starts at (640 - 427) /
    // 2 = 106.5, half way through a pixel, which is where a blended edge could let the lower
    // colour through.
    EXPECT_NEAR(boardSize.width(), 427, 1e-9);
    EXPECT_NEAR(boardSize.height(), 427, 1e-9);
    // Each export size scales the board differently, so its edges meet the pixel grid in different
    // ways; one size passing says little about the others.
    for (const ImageSizeFormat choice : kImageSizeFormats) {
      const QSizeF size = sizeForFormat(choice, boardSize);
      SCOPED_TRACE(sizeFormatName(choice).toStdString());
      const QImage image = renderSnapshot(project->snapshotAt(size), QImage::Format_RGBA8888_Premultiplied, false);
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(edgePixelsNotOfThePhoto(image), 0)
          << image.size().width() << "x" << image.size().height() << " corner "
          << image.convertToFormat(QImage::Format_RGB32).pixelColor(0, 0).name().toStdString() << " middle "
          << image.convertToFormat(QImage::Format_RGB32)
                 .pixelColor(image.width() / 2, image.height() / 2)
                 .name()
                 .toStdString();
    }
  }
}
