/*
 * Runs the clone stamp, LayerOptStamp, on pictures whose pixels can be traced back to their place
 * of origin. Each stroke is given in layer points, converted to the widget and sent as a drag; the
 * tests then compare dstImg, the working picture, with the starting one. The distance between
 * cloneSource and the start of a stroke decides where the copied pixels come from, so the tests
 * set or track that point. Restore mode, opacity, the image border, panning and undo are covered
 * too, and the starting brush values are compared with heal's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../transform/op_env.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "layer_opt/pixel_test_util.h"

namespace {

class StampOp : public FrameOpEnv {
 protected:
  // Overrides the brush's starting values: with no blur and full opacity a covered pixel is an
  // exact copy, which lets the tests compare bytes.
  LayerOptStamp& enter(double blur = 0.0, double opacity = 1.0) {
    enterLayerOpt(*project, LayerOptStamp::widgetData());
    op_ = std::dynamic_pointer_cast<LayerOptStamp>(project->layerOptNt.value());
    EXPECT_NE(op_, nullptr);
    (*op_->paintValues)[PaintDotSelectMode::blur] = blur;
    (*op_->paintValues)[PaintDotSelectMode::opacity] = opacity;
    return *op_;
  }
  QPointF viewOf(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op_->boardAffine(), *op_->layerAffine());
  }
  QPointF layerOf(QPointF viewPoint) const {
    return widgetPointToLayer(viewPoint, *op_->boardAffine(), *op_->layerAffine());
  }
  // A drag given in layer points.
  void stroke(QPointF from, QPointF to) { dragOp(*op_, viewOf(from), viewOf(to), 10); }
  // An image whose every pixel differs from its neighbours.
  static QImage noise(int w, int h) {
    // With alpha 255 any colour bytes are valid in the premultiplied format. Pixel (0, 0) gets 0,
    // 0, 0, pixel (1, 0) gets 7, 31, 1 and pixel (0, 1) gets 13, 3, 1, so a copy that is off by
    // one pixel is noticed.
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
      uchar* row = image.scanLine(y);
      for (int x = 0; x < w; ++x) {
        row[4 * x] = uchar((x * 7 + y * 13) % 251);
        row[4 * x + 1] = uchar((x * 31 + y * 3) % 241);
        row[4 * x + 2] = uchar((x * x + y) % 239);
        row[4 * x + 3] = 255;
      }
    }
    return image;
  }

  std::shared_ptr<LayerOptStamp> op_;
};

// The stamp's brush starts from the shared table; heal's has only a size, larger than the table's.
TEST(RetouchBrushes, StartFromTheirDefaults) {
  // Copies the values out while the temporary operation still exists; a reference to them could
  // outlive it.
  const PaintValues stamp = *LayerOptStamp().paintValues;
  EXPECT_EQ(stamp,
            (PaintValues{
                {PaintDotSelectMode::size, 0.2}, {PaintDotSelectMode::blur, 0.1}, {PaintDotSelectMode::opacity, 1.0}}));
  EXPECT_EQ(*LayerOptHeal().paintValues, (PaintValues{{PaintDotSelectMode::size, 0.3}}));
}

TEST_F(StampOp, StrokeCopiesThePixelsAtTheOffset) {
  const QImage image = noise(400, 300);
  start(image);
  LayerOptStamp& op = enter();
  // Half of 400×300: the source starts in the middle of the picture.
  EXPECT_EQ(op.cloneSource, QPointF(200, 150));
  EXPECT_FALSE(op.displayFlags().showMainUnredo);
  // 100 px right of the source: the copy comes from 100 px left of the brush
  stroke({300, 150}, {300, 200});
  for (const QPoint p : {QPoint(300, 150), QPoint(300, 175), QPoint(302, 190)})
    EXPECT_EQ(op.dstImg.pixel(p), image.pixel(p - QPoint(100, 0))) << p.x() << "," << p.y();
  // Lies 60 px below the end of the stroke, outside the brush, and has to keep its own pixel.
  EXPECT_EQ(op.dstImg.pixel(300, 260), image.pixel(300, 260));
  // the source travelled with the brush; a stroke where the last ended goes on at the same offset
  EXPECT_EQ(op.cloneSource, QPointF(200, 200));
  const QImage afterFirst = op.dstImg;
  stroke({300, 200}, {340, 200});
  // The offset is still 100, so x = 330 is filled from x = 230. The comparison is with the picture
  // as it stood when this stroke began.
  EXPECT_EQ(op.dstImg.pixel(330, 200), afterFirst.pixel(230, 200));
}

TEST_F(StampOp, DragFromTheRingMovesItAndKeepsItInTheImage) {
  const QImage image = noise(400, 300);
  start(image);
  LayerOptStamp& op = enter();
  // The drag starts on the source, so it moves the ring by (60, -30) to (260, 120) and paints
  // nothing.
  stroke({200, 150}, {260, 120});
  EXPECT_EQ(op.dstImg, image);
  EXPECT_NEAR(op.cloneSource.x(), 260, 1e-6);
  EXPECT_NEAR(op.cloneSource.y(), 120, 1e-6);
  stroke({260, 120}, {900, -400});
  // The source is held to the picture's edges: 900 becomes 400 and -400 becomes 0. The far edge
  // itself is allowed, one past the last column.
  EXPECT_EQ(op.cloneSource, QPointF(400, 0));
  EXPECT_EQ(op.dstImg, image);
}

TEST_F(StampOp, RestoreStrokesStartingOnTheHiddenRingStillPaint) {
  const QImage image = noise(400, 300);
  start(image);
  LayerOptStamp& op = enter();
  stroke({300, 100}, {300, 200});
  ASSERT_NE(op.dstImg, image);
  op.onModeChange(StampMode::restore);
  // the ring stands at (200, 200) now, unseen in Restore
  stroke({200, 200}, {300, 200});
  EXPECT_EQ(op.dstImg.pixel(300, 200), image.pixel(300, 200));
  // Goes back over the copied strip, where (300, 150) held a copied pixel until now.
  stroke({300, 100}, {300, 190});
  EXPECT_EQ(op.dstImg.pixel(300, 150), image.pixel(300, 150));
}

// A copy within a half-transparent band, then restores over it with a hard and with a soft brush: the starting
// pixels come back as they are where the brush covers fully, and elsewhere each channel lies between the working
// and the starting one, so no restored pixel is more opaque than both.
TEST_F(StampOp, RestoreOnHalfTransparentPixelsGivesBackTheirBytes) {
  QImage image = noise(400, 300);
  for (int y = 120; y < 180; ++y) {
    uchar* row = image.scanLine(y);
    // Scales colour and alpha alike, turning 255 into 128, so no colour byte exceeds its alpha and
    // the pixels stay valid as premultiplied ones.
    for (int i = 0; i < 4 * image.width(); ++i) row[i] = uchar(row[i] * 128 / 255);
  }
  start(image);
  LayerOptStamp& op = enter();
  op.cloneSource = QPointF(100, 150);
  stroke({250, 150}, {350, 150});
  // A deep copy keeps the state before the restore strokes, whatever they write to dstImg.
  const QImage working = op.dstImg.copy();
  ASSERT_NE(working, image);
  op.onModeChange(StampMode::restore);
  stroke({250, 150}, {290, 150});
  (*op.paintValues)[PaintDotSelectMode::blur] = 0.5;
  stroke({310, 150}, {350, 150});
  // The brush radius is in widget units. Multiplying it by the layer length of one widget unit
  // gives the half width of the stroke in pixels.
  const double halfWidth = op.brushRadius() * QLineF(layerOf({0, 0}), layerOf({1, 0})).length();
  ASSERT_GT(halfWidth, 4);
  int exact = 0, notBack = 0, beyond = 0, mixed = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const Px got = pixelAt(op.dstImg, x, y), was = pixelAt(working, x, y), begun = pixelAt(image, x, y);
      // The nearest point on the hard stroke's line from x = 250 to 290, measured from the pixel's
      // centre. For x = 200 it is 250, so the ends of the stroke count as round.
      const double along = std::clamp(x + 0.5, 250.0, 290.0);
      // One pixel is taken off the radius because the rim may be covered only in part, and just
      // fully covered pixels must match byte for byte.
      if (std::hypot(x + 0.5 - along, y + 0.5 - 150) < halfWidth - 1) {
        ++exact;
        notBack += got != begun;
      }
      bool between = true;
      for (int c = 0; c < 4; ++c)
        between &= got[c] >= std::min(was[c], begun[c]) && got[c] <= std::max(was[c], begun[c]);
      beyond += !between;
      // Both comparisons are strict, so a pixel counts only where the working and starting alpha
      // differ and the result lies truly between them.
      mixed += got[3] > std::min(was[3], begun[3]) && got[3] < std::max(was[3], begun[3]);
    }
  EXPECT_GT(exact, 200);
  EXPECT_EQ(notBack, 0) << "under the hard brush " << pixelAt(op.dstImg, 270, 150) << " for "
                        << pixelAt(image, 270, 150);
  EXPECT_EQ(beyond, 0) << "under the soft brush " << pixelAt(op.dstImg, 330, 150) << " between "
                       << pixelAt(working, 330, 150) << " and " << pixelAt(image, 330, 150);
  // the soft brush's edge is wide
  EXPECT_GT(mixed, 200);
}

TEST_F(StampOp, ChoosingStampPutsTheRingInTheMiddleOfTheCanvas) {
  start(noise(400, 300));
  LayerOptStamp& op = enter();
  stroke({300, 100}, {300, 200});
  // Stamp is the mode on entry, so it is switched off first to make the next line a new choice.
  op.onModeChange(StampMode::none);
  op.onModeChange(StampMode::stamp);
  const QPointF middle = widgetPointToLayer(QPointF(op.canvasSize().width() / 2, op.canvasSize().height() / 2),
                                            *op.boardAffine(), *op.layerAffine());
  EXPECT_NEAR(op.cloneSource.x(), middle.x(), 1e-6);
  EXPECT_NEAR(op.cloneSource.y(), middle.y(), 1e-6);
}

TEST_F(StampOp, OpacityMixesTheCopyWithTheWorkingImage) {
  QImage image(400, 300, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(200, 0, 0));
  // The painter is a temporary and ends with this statement, so the picture is free to be used in
  // the next one.
  QPainter(&image).fillRect(QRect(0, 0, 200, 300), QColor(0, 0, 200));
  start(image);
  LayerOptStamp& op = enter(0.0, 0.5);
  // from the blue half onto the red one, half strength
  op.cloneSource = QPointF(100, 150);
  stroke({300, 150}, {300, 160});
  const QRgb mixed = op.dstImg.pixel(300, 155);
  // Half of the blue copy over half of the red ground gives 0.5 × 200 = 100 in both channels; the
  // margin of 2 allows for rounding.
  EXPECT_NEAR(qRed(mixed), 100, 2);
  EXPECT_NEAR(qBlue(mixed), 100, 2);
}

TEST_F(StampOp, PartsWhoseSourceLiesOutsideTheImageStayUnchanged) {
  const QImage image = noise(400, 300);
  start(image);
  LayerOptStamp& op = enter();
  op.cloneSource = QPointF(0, 150);
  stroke({20, 150}, {20, 200});
  // The source lies 20 px to the left of the brush, so x = 24 takes its pixel from x = 4. For x =
  // 14 the source would be at -6, outside the picture, and the pixel stays as it was.
  EXPECT_EQ(op.dstImg.pixel(24, 175), image.pixel(4, 175));
  EXPECT_EQ(op.dstImg.pixel(14, 175), image.pixel(14, 175));
}

TEST_F(StampOp, SecondTapOnTheSelectedModeSwitchesOffAndDragsPan) {
  start(noise(400, 300));
  LayerOptStamp& op = enter();
  op.onModeChange(StampMode::none);
  const AffineTransform view = *op.boardAffine();
  const QImage before = op.dstImg;
  // The points are plain widget positions, since the drag is meant to move the view and not to hit
  // a place in the layer.
  dragOp(op, QPointF(400, 300), QPointF(450, 330));
  EXPECT_NE(*op.boardAffine(), view);
  EXPECT_EQ(op.dstImg, before);
}

TEST_F(StampOp, UndoKeysDoNotReachTheDocument) {
  start(noise(400, 300));
  enter();
  const int index = project->unredoManager->curIndex();
  // The operation takes the undo while it is open. If the project's history moved instead, the
  // layer could change underneath the running operation.
  runTask(project->undo());
  EXPECT_EQ(project->unredoManager->curIndex(), index);
  EXPECT_TRUE(project->isInLayerOpt());
}

}  // namespace
