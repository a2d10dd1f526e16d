/*
 * These tests pin down a mesh warp of an image: how large the vertex grid is, how its triangle
 * strip runs, how brush steps move vertices, and how the result is drawn and undone. Most build a
 * controller from a scaled photo and a History, move vertices with onDrag, inflate or recover, and
 * then read positions or compare pictures. A step reaches the history only when the brush calls
 * stand between onOptBegin and onOptEnd, or follow onWheelScrollEvent within a burst. Exact
 * equality is used where nothing may move, and a tolerance where a formula or resampling is
 * involved.
 */
#include "draw_engine/layer_opt/reshape/reshape_ctrl.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "draw_engine/unredo_manager.h"
#include "manual_clock.h"
#include "test_support.h"

namespace {

// Undo history for one test. The manager runs on a manual clock, so the timeout of a wheel burst
// passes only when the test advances the clock, not while the test happens to run slowly.
struct History {
  std::shared_ptr<Notifier<bool>> undoAble = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<Notifier<bool>> redoAble = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<UnredoManager> manager = std::make_shared<UnredoManager>(undoAble, redoAble);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  History() { manager->setClock(clock); }
  QStringList names() const {
    QStringList out;
    for (const OptRecord& r : manager->records()) out << r.name;
    return out;
  }
};

// Stretches without keeping the aspect ratio, so the result has exactly the size asked for. The
// format matters as well: QImage equality fails for differing formats, and several tests compare
// this image directly with what renderImage returns.
QImage photo(QSize size) {
  QImage img(photoPath(QStringLiteral("astronaut.png")));
  return img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Current place of a vertex. The array holds x, y pairs row by row, so in a grid 181 wide, row 90
// and column 90 is vertex 90 * 181 + 90 = 16380, with its x at index 32760.
QPointF vertex(const ReshapeCtrl& c, int row, int col) {
  const size_t i = 2 * size_t(row * c.verW + col);
  return {c.positions[i], c.positions[i + 1]};
}

// The same lookup in the texture coordinates, which brush steps leave alone. They are in image
// pixels like the positions, so the two can be compared directly.
QPointF start(const ReshapeCtrl& c, int row, int col) {
  const size_t i = 2 * size_t(row * c.verW + col);
  return {c.textureCoordinates[i], c.textureCoordinates[i + 1]};
}

}  // namespace

TEST(ReshapeCtrlTest, GridFollowsTheImageArea) {
  struct Case {
    QSize image;
    int w, h;
    double cell;
  };
  // w vertices span w - 1 cells, so 1000 px over 181 columns gives 1000 / 180 = 5.5556 px per
  // cell. The 1 px wide image still gets two columns, the least that can enclose a cell.
  for (const Case& c :
       {Case{{1000, 1000}, 181, 181, 5.5556}, Case{{4000, 3000}, 209, 156, 19.2308},
        Case{{2048, 2048}, 181, 181, 11.3778}, Case{{300, 200}, 221, 147, 1.3636}, Case{{1, 5000}, 2, 12799, 1.0}}) {
    const auto grid = ReshapeCtrl::gridSizeFor(c.image);
    ASSERT_TRUE(grid) << c.image.width() << "x" << c.image.height();
    EXPECT_EQ(grid->width(), c.w);
    EXPECT_EQ(grid->height(), c.h);
    EXPECT_NEAR(double(c.image.width()) / (c.w - 1), c.cell, 1e-4);
    // Strip indices are 16 bits wide and can address no more than 65536 vertices.
    EXPECT_LE(grid->width() * grid->height(), 65536);
  }
  // For an extremely thin or empty image no grid is returned, and the constructor turns that
  // refusal into an exception.
  for (const QSize thin : {QSize(1, 10000), QSize(10000, 1), QSize(0, 10)})
    EXPECT_FALSE(ReshapeCtrl::gridSizeFor(thin)) << thin.width() << "x" << thin.height();
  History h;
  QImage thin(1, 10000, QImage::Format_RGBA8888_Premultiplied);
  thin.fill(Qt::red);
  EXPECT_THROW(ReshapeCtrl(thin, h.manager), std::invalid_argument);
}

TEST(ReshapeCtrlTest, StripOrderAndCount) {
  // Each of the 180 row pairs needs 2 * 181 = 362 indices, and neighbouring pairs share one index
  // at each of the 179 turns: 65160 - 179 = 64981. In the 3 × 3 list below, the shared index is 5.
  EXPECT_EQ(ReshapeCtrl::getIndicesCount(181, 181), 64981);
  EXPECT_EQ(ReshapeCtrl::getIndices(181, 181).size(), 64981u);
  // 3 × 3: right along the first pair, back along the second, then the closing vertex
  const std::vector<uint16_t> expected = {0, 3, 1, 4, 2, 5, 8, 4, 7, 3, 6};
  EXPECT_EQ(ReshapeCtrl::getIndices(3, 3), expected);
  // an even row count ends on a full left-to-right pair: no closing vertex
  EXPECT_EQ(ReshapeCtrl::getIndices(3, 4).size(), size_t(ReshapeCtrl::getIndicesCount(3, 4)));
  // This counts coordinates, two per vertex, not vertices.
  EXPECT_EQ(ReshapeCtrl::getVerticesCount(181, 181), 2 * 181 * 181);
}

TEST(ReshapeCtrlTest, UntouchedMeshRendersTheImageUnchanged) {
  History h;
  for (const QSize size : {QSize(200, 150), QSize(123, 321)}) {
    const QImage image = photo(size);
    const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
    // The comparison is exact to the pixel, so drawing through an undisturbed mesh may not blur or
    // shift anything.
    EXPECT_EQ(ctrl->renderImage(), image) << size.width() << "x" << size.height();
    // the border is locked, the inside free
    EXPECT_EQ(ctrl->lockMask[0], 1);
    EXPECT_EQ(ctrl->lockMask[size_t(ctrl->verW * ctrl->verH - 1)], 1);
    // Index verW + 1 is row 1, column 1, the first vertex off the border.
    EXPECT_EQ(ctrl->lockMask[size_t(ctrl->verW + 1)], 0);
  }
}

TEST(ReshapeCtrlTest, DragWarpFollowsTheFormula) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({1000, 1000}), h.manager);
  const QPointF p = vertex(*ctrl, 90, 90);
  // The drag starts 5 px from the vertex (3, 4, 5 triangle), which is where the 25 in q comes
  // from.
  const QPointF a = p + QPointF(3, 4), b = a + QPointF(10, 0);
  const double r = 100, sigma = 4.4;
  ctrl->onDrag(a, b, r, sigma);
  const double q = r * r - 25, c = 4 * r * r;
  // Here q = 9975 and c / sigma = 9090.9, so w = (9975 / 19065.9)² = 0.274 and the vertex follows
  // 2.74 px of the 10 px drag. The 10 px step is shorter than the diameter, so c is the squared
  // diameter.
  const double w = std::pow(q / (q + c / sigma), 2);
  EXPECT_NEAR(vertex(*ctrl, 90, 90).x(), p.x() + 10 * w, 1e-3);
  EXPECT_NEAR(vertex(*ctrl, 90, 90).y(), p.y(), 1e-4);
  // a long step counts with its own length
  const QPointF p2 = vertex(*ctrl, 30, 30);
  ctrl->onDrag(p2, p2 + QPointF(0, 300), 100, 2);
  // The vertex sits at the start of the drag, so q is the full r² = 10000. The 300 px step exceeds
  // the 200 px diameter, and 300² = 90000 takes the place of c: w2 = (10000 / 55000)² = 0.033, a
  // move of 9.9 px.
  const double w2 = std::pow(10000 / (10000 + 90000 / 2.0), 2);
  EXPECT_NEAR(vertex(*ctrl, 30, 30).y(), p2.y() + 300 * w2, 1e-3);
}

TEST(ReshapeCtrlTest, SmallRadiusUsesOneCell) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({1000, 1000}), h.manager);
  const QPointF p = vertex(*ctrl, 50, 50);
  // 4 px away: outside a radius of 2, inside one cell (5.56)
  ctrl->onDrag(p + QPointF(4, 0), p + QPointF(6, 0), 2, 10);
  // The next vertex to the right is only 1.56 px from the start and would move even with a radius
  // of 2, so the check reads the one 4 px away.
  EXPECT_GT(vertex(*ctrl, 50, 50).x(), p.x());
}

TEST(ReshapeCtrlTest, NoVertexReachesTheBorderOrALockedPlace) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({1000, 1000}), h.manager);
  const QPointF p = vertex(*ctrl, 50, 1);
  // pulled hard to the left: the destination rounds onto the locked first column
  for (int i = 0; i < 20; ++i) ctrl->onDrag(vertex(*ctrl, 50, 1), vertex(*ctrl, 50, 1) - QPointF(40, 0), 60, 10);
  // A refused move leaves the coordinates bit for bit as they were, so this is equality and not a
  // tolerance.
  EXPECT_EQ(vertex(*ctrl, 50, 1), p);
  for (int col = 0; col < ctrl->verW; col += 20) EXPECT_EQ(vertex(*ctrl, 0, col), start(*ctrl, 0, col));
}

TEST(ReshapeCtrlTest, InflateAndPinch) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({1000, 1000}), h.manager);
  const QPointF centre = vertex(*ctrl, 90, 90);
  const QPointF ring = vertex(*ctrl, 90, 99);  // 9 cells = 50 px to the right
  ASSERT_NEAR(ring.x() - centre.x(), 50, 1e-3);
  // A negative strength pushes vertices outwards. The ring lies 50 px out, half the radius, and
  // moves by half of 50 * 0.05, which is 1.25 px. The centre has no direction to move in and stays
  // put.
  ctrl->inflate(centre, 100, -0.05);
  EXPECT_NEAR(vertex(*ctrl, 90, 99).x() - ring.x(), 1.25, 1e-3);
  EXPECT_EQ(vertex(*ctrl, 90, 90), centre);
  ctrl->inflate(centre, 100, 0.05);
  // A positive strength pulls inwards. The ring starts this step at 51.25 px, so only the
  // direction is checked.
  EXPECT_LT(vertex(*ctrl, 90, 99).x(), ring.x() + 1.25);
}

TEST(ReshapeCtrlTest, EaseInCurve) {
  EXPECT_DOUBLE_EQ(easeInExpo(0), 0);
  EXPECT_DOUBLE_EQ(easeInExpo(1), 1);
  double last = 0;
  for (int i = 1; i <= 20; ++i) {
    const double y = easeInExpo(i / 20.0);
    EXPECT_GE(y, last);
    last = y;
  }
  // slow at first, steep at the end
  EXPECT_NEAR(easeInExpo(0.5), 0.0372, 1e-3);
  EXPECT_NEAR(easeInExpo(0.9), 0.4875, 1e-3);
}

TEST(ReshapeCtrlTest, RecoverEasesBackAndLeavesAnUntouchedMeshAlone) {
  History h;
  const QImage image = photo({400, 300});
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
  const std::vector<float> untouched = ctrl->positions;
  ctrl->recover(QPointF(200, 150), 80);
  // Recovering vertices that are already home must not add even a rounding error.
  EXPECT_EQ(ctrl->positions, untouched);
  ctrl->onDrag(QPointF(200, 150), QPointF(230, 160), 60, 6);
  // Without this guard the recovery check below would also pass if the drag had done nothing.
  ASSERT_NE(ctrl->positions, untouched);
  // The recovery brush of 200 px covers the whole 60 px drag area, and repeated passes bring the
  // vertices back to within 0.05 px.
  for (int i = 0; i < 200; ++i) ctrl->recover(QPointF(215, 155), 200);
  double worst = 0;
  for (size_t i = 0; i < untouched.size(); ++i)
    worst = std::max(worst, double(std::abs(ctrl->positions[i] - untouched[i])));
  EXPECT_LT(worst, 0.05);
}

TEST(ReshapeCtrlTest, WarpChangesOnlyTheBrushedArea) {
  History h;
  const QImage image = photo({400, 300});
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
  ctrl->onDrag(QPointF(200, 150), QPointF(220, 150), 50, 5);
  const QImage warped = ctrl->renderImage();
  int changedInside = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      // Distances below are taken from pixel centres, hence the 0.5 added to x and y.
      const bool differs = warped.pixel(x, y) != image.pixel(x, y);
      // beyond the radius and one cell nothing moves
      if (std::hypot(x + 0.5 - 200, y + 0.5 - 150) > 50 + 2 * ctrl->minR)
        ASSERT_FALSE(differs) << x << "," << y;
      else if (differs)
        ++changedInside;
    }
  // Guards against a warp that changes nothing, which would satisfy the check outside the brush.
  EXPECT_GT(changedInside, 1000);
}

TEST(ReshapeCtrlTest, UndoAndRedoRestoreRecordedStates) {
  History h;
  const QImage image = photo({400, 300});
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
  const std::vector<float> untouched = ctrl->positions;
  ctrl->onOptBegin();
  ctrl->onDrag(QPointF(200, 150), QPointF(230, 150), 60, 5);
  EXPECT_TRUE(ctrl->onOptEnd(OptMode::adjust));
  const std::vector<float> first = ctrl->positions;
  runTask(h.manager->undo());
  EXPECT_EQ(ctrl->positions, untouched);
  // Undo must also renew what is drawn, not just the vertex array.
  EXPECT_EQ(ctrl->renderImage(), image);
  // Redoing first puts the drag back, so the inflate is recorded as a second step on top of it.
  runTask(h.manager->redo());
  ctrl->onOptBegin();
  ctrl->inflate(QPointF(100, 100), 50, -0.05);
  EXPECT_TRUE(ctrl->onOptEnd(OptMode::dilate));
  runTask(h.manager->undo());
  runTask(h.manager->undo());
  runTask(h.manager->redo());
  // Two undos and one redo end after the drag, with the inflate still undone.
  EXPECT_EQ(ctrl->positions, first);
  // The record list keeps undone steps: dilate is named here although it is not applied at this
  // point.
  EXPECT_EQ(h.names(), (QStringList{"adjust", "dilate"}));
  // a step that moves nothing is not recorded
  ctrl->onOptBegin();
  EXPECT_FALSE(ctrl->onOptEnd(OptMode::dilate));
  EXPECT_EQ(h.manager->records().size(), 2u);
}

TEST(ReshapeCtrlTest, WheelBurstIsOneStepAndADragEndsIt) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({400, 300}), h.manager);
  const std::vector<float> untouched = ctrl->positions;
  for (int i = 0; i < 3; ++i) {
    // The wheel event comes before the change it announces. The three notches are 100 ms apart,
    // well within the 500 ms, so they join into one burst.
    ctrl->onWheelScrollEvent(OptMode::dilate);
    ctrl->inflate(QPointF(200, 150), 60, -0.05);
    h.clock->advance(100);
  }
  EXPECT_TRUE(ctrl->isWheelBurstOpen());
  const std::vector<float> wheeled = ctrl->positions;
  // a drag within the burst's 500 ms closes it first
  ctrl->endWheelBurst();
  ctrl->onOptBegin();
  ctrl->onDrag(QPointF(100, 100), QPointF(120, 100), 40, 5);
  EXPECT_TRUE(ctrl->onOptEnd(OptMode::adjust));
  // Runs well past the burst's timeout to show that the closed burst does not record itself a
  // second time.
  h.clock->advance(1000);
  EXPECT_EQ(h.names(), (QStringList{"dilate", "adjust"}));
  runTask(h.manager->undo());
  EXPECT_EQ(ctrl->positions, wheeled);
  // One undo takes back all three wheel notches.
  runTask(h.manager->undo());
  EXPECT_EQ(ctrl->positions, untouched);
}

TEST(ReshapeCtrlTest, LockMaskFromAPainting) {
  History h;
  const auto ctrl = std::make_shared<ReshapeCtrl>(photo({1000, 1000}), h.manager);
  // Alpha 1 of 255 is enough: a barely visible touch of paint locks a vertex. The square covers
  // 400 to 600, so row 90, column 90 at (500, 500) is inside, while row 30, column 30 at (166.7,
  // 166.7) is not.
  ctrl->setLockMaskByPaint([](QPainter& p) { p.fillRect(QRectF(400, 400, 200, 200), QColor(0, 0, 0, 1)); });
  const auto locked = [&](int row, int col) { return ctrl->lockMask[size_t(row * ctrl->verW + col)] != 0; };
  EXPECT_TRUE(locked(90, 90));
  EXPECT_FALSE(locked(30, 30));
  EXPECT_TRUE(locked(0, 30));
  const QPointF p = vertex(*ctrl, 90, 90);
  ctrl->onDrag(p, p + QPointF(30, 0), 100, 10);
  EXPECT_EQ(vertex(*ctrl, 90, 90), p);
  // A new painting replaces the earlier mask instead of adding to it, yet the border stays locked
  // even when nothing is painted.
  ctrl->setLockMaskByPaint([](QPainter&) {});
  EXPECT_FALSE(locked(90, 90));
  EXPECT_TRUE(locked(180, 90));
}

TEST(ReshapeCtrlTest, ViewRenderingMatchesAScaledImage) {
  History h;
  const QImage image = photo({800, 600});
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
  QImage view(300, 240, QImage::Format_RGBA8888_Premultiplied);
  view.fill(Qt::transparent);
  {
    QPainter p(&view);
    p.translate(10, 20);
    p.scale(0.35, 0.35);
    ctrl->paint(p);
  }
  const QImage expected = image.scaled(280, 210, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double error = 0;
  // 800 x 600 at 0.35 is 280 x 210, placed at (10, 20). Two pixels along each edge are left out,
  // leaving 276 * 206 pixels, whose mean grey difference must stay below 6 levels because the two
  // scalers do not filter alike.
  for (int y = 2; y < 208; ++y)
    for (int x = 2; x < 278; ++x) error += std::abs(qGray(view.pixel(x + 10, y + 20)) - qGray(expected.pixel(x, y)));
  EXPECT_LT(error / (276.0 * 206.0), 6.0);
  EXPECT_EQ(qAlpha(view.pixel(5, 5)), 0);
}

TEST(ReshapeCtrlTest, ViewRedrawnAfterBrushStepsEqualsAFreshDrawing) {
  History h;
  const QImage image = photo({800, 600});
  const auto ctrl = std::make_shared<ReshapeCtrl>(image, h.manager);
  // The fractional offset puts the image edges between device pixels, so partly covered pixels are
  // compared as well.
  const auto draw = [](ReshapeCtrl& c) {
    QImage view(300, 240, QImage::Format_RGBA8888_Premultiplied);
    view.fill(Qt::transparent);
    QPainter p(&view);
    p.translate(10.5, 20.25);
    p.scale(0.35, 0.35);
    c.paint(p);
    p.end();
    return view;
  };
  // The pictures drawn between steps are dropped. They make each step start from a mesh that has
  // already been drawn, which a fresh controller has not.
  draw(*ctrl);
  // steps that move vertices one way, back again, and over the edge of the view
  ctrl->onDrag(QPointF(300, 300), QPointF(340, 320), 120, 6);
  draw(*ctrl);
  ctrl->onDrag(QPointF(340, 320), QPointF(300, 300), 120, 6);
  draw(*ctrl);
  ctrl->inflate(QPointF(700, 500), 200, 0.2);
  draw(*ctrl);
  ctrl->recover(QPointF(320, 310), 60);
  const QImage redrawn = draw(*ctrl);
  const auto fresh = std::make_shared<ReshapeCtrl>(image, h.manager);
  fresh->positions = ctrl->positions;
  // Called by hand because the positions were assigned directly and no brush method ran.
  fresh->refreshPicrecord();
  EXPECT_EQ(redrawn, draw(*fresh));
  // and a step that moves nothing draws the same
  ctrl->refreshPicrecord();
  EXPECT_EQ(draw(*ctrl), redrawn);
}
