/*
 * Drives the heal operation through a real project, canvas and bottom panel and compares its
 * images pixel by pixel. A test calls start() with an image and then enter(), which stores the
 * operation that the coordinate and panel helpers depend on. Strokes are given in layer pixels and
 * mapped to the view, because dragOp works in view coordinates. The selection they build becomes a
 * mask, the removal fills the masked pixels of dstImg, and a restore stroke copies starting pixels
 * back. The layer keeps its own image until the operation is applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../transform/op_env.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "kesta/inpaint.h"
#include "layer_opt/pixel_test_util.h"
#include "texts/s.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/ez_dialog.h"
#include "ui/operation_panels/mode_button_bar.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"

namespace {

class HealOp : public FrameOpEnv {
 protected:
  // Must run after start(). The cast is checked with EXPECT because a function that returns a
  // value cannot use the fatal ASSERT macros.
  LayerOptHeal& enter() {
    enterLayerOpt(*project, LayerOptHeal::widgetData());
    op_ = std::dynamic_pointer_cast<LayerOptHeal>(project->layerOptNt.value());
    EXPECT_NE(op_, nullptr);
    return *op_;
  }
  // Reads both transforms at the moment of the call, so a point mapped before a pan or zoom is
  // stale afterwards.
  QPointF viewOf(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op_->boardAffine(), *op_->layerAffine());
  }
  QPointF layerOf(QPointF viewPoint) const {
    return widgetPointToLayer(viewPoint, *op_->boardAffine(), *op_->layerAffine());
  }
  // A photo with dark blemishes painted on its smooth sky.
  static QImage blemished(QImage* clean = nullptr) {
    // The aspect ratio is ignored to get exactly 400 by 266 pixels, so the fixed blemish centres
    // below, which the erase test repeats, fall on known pixels.
    QImage photo = QImage(photoPath(QStringLiteral("coffee.png")))
                       .scaled(400, 266, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Taken before painting starts. QImage shares its data until a write, so the painter detaches
    // photo and the clean copy stays unpainted.
    if (clean) *clean = photo;
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // qGray of this colour is (20*11 + 10*16 + 5*5) / 32 = 12, so the erase test's demand for a
    // rise of more than 40 means a grey above 52 at the blemish centre.
    p.setBrush(QColor(20, 10, 5));
    p.drawEllipse(QPointF(190, 95), 6, 6);
    p.drawEllipse(QPointF(100, 170), 5, 5);
    return photo;
  }
  // panel_ owns the widget, so the returned pointer is good until the next call, which builds a
  // new panel and drops this one. The result is null when the bottom widget is of another type.
  ModeButtonBar* panel() {
    panel_ = op_->bottomWidget();
    panel_->resize(800, 100);
    panel_->show();
    return dynamic_cast<ModeButtonBar*>(panel_.get());
  }
  // Presses the panel's entry at `index` as a user does.
  void press(int index) {
    // Builds a fresh panel for the press. The tests here use index 0 for select, 2 for erase and 3
    // for restore, so reordering the entries breaks them.
    ModeButtonBar* bar = panel();
    // A fatal failure here returns from press() but not from the test that called it.
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->bar()->entryViews().at(size_t(index));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }

  std::shared_ptr<LayerOptHeal> op_;
  ViewPtr panel_;
};

TEST_F(HealOp, EntersWithSelectAndOneSizeSliderAndNoHistory) {
  start(rampImage(300, 200));
  LayerOptHeal& op = enter();
  EXPECT_EQ(op.repairMode, RepairMode::select);
  EXPECT_FALSE(op.displayFlags().showMainUnredo);
  EXPECT_FALSE(project->showUnredoNt.value());
  EXPECT_EQ(op.displayFlags().displayMode, DisplayMode::onlyLayer);
  // Heal keeps no history of its own and hides the main undo buttons as well, so neither kind of
  // undo is offered.
  EXPECT_EQ(op.unredo(), nullptr);
  EXPECT_EQ(op.dstImg, layer->image());
  ViewPtr header = op.headerWidget();
  auto* bar = dynamic_cast<PaintDotNormalAdjustBar*>(header.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->selectMode(), PaintDotSelectMode::size);
  EXPECT_NE(bar->entry(PaintDotSelectMode::size), nullptr);
  EXPECT_EQ(bar->entry(PaintDotSelectMode::blur), nullptr);
  EXPECT_EQ(panel()->currentMode(), int(RepairMode::select));
  // the view is the layer fitted into the canvas less 12 px
  const QRectF shown = layerRectToWidget(op.imgRect(), *op.boardAffine(), *op.layerAffine());
  // The fit keeps the aspect ratio, so the tighter axis touches the margin and the other is
  // centred with more room. Taking the smaller offset makes the check independent of which axis
  // that is.
  EXPECT_NEAR(std::min(shown.left(), shown.top()), 12, 1e-6);
}

TEST_F(HealOp, SelectionIsOneEvenTintAndDeselectCutsIt) {
  start(rampImage(300, 200));
  LayerOptHeal& op = enter();
  const QImage plain = canvas->grabFrame();
  // a stroke that crosses itself
  dragOp(op, viewOf({50, 100}), viewOf({250, 100}));
  // Meets the first stroke at (150, 100), the place where a tint laid on per stroke would come out
  // darker.
  dragOp(op, viewOf({150, 30}), viewOf({150, 170}));
  const QImage tinted = canvas->grabFrame();
  // About 0.659. Over a black pixel the red channel becomes 244 * 0.659 = 161; tinting the
  // crossing twice would cover 0.884 of it and give about 216, far outside the tolerance of 3.
  const double a = 168.0 / 255;
  const QColor tint = QColor::fromRgba(0xFFF44336);
  // The first point lies on the horizontal stroke alone, the second on the crossing and the third
  // on the vertical stroke alone.
  for (const QPointF at : {QPointF(80, 100), QPointF(150, 100), QPointF(150, 60)}) {
    const QPoint v = viewOf(at).toPoint();
    const QRgb under = plain.pixel(v), shown = tinted.pixel(v);
    // once over the picture, wherever strokes overlap
    EXPECT_NEAR(qRed(shown), tint.red() * a + qRed(under) * (1 - a), 3) << at.x() << "," << at.y();
    EXPECT_NEAR(qGreen(shown), tint.green() * a + qGreen(under) * (1 - a), 3) << at.x() << "," << at.y();
  }
  op.repairMode = RepairMode::unSelect;
  dragOp(op, viewOf({80, 60}), viewOf({80, 140}));
  const QPoint gap = viewOf({80, 100}).toPoint();
  // Compared without tolerance: a deselected pixel shows the plain picture again, with no trace of
  // tint.
  EXPECT_EQ(canvas->grabFrame().pixel(gap), plain.pixel(gap));
}

TEST_F(HealOp, EraseFillsTheBlemishesAndKeepsEverythingElse) {
  QImage clean;
  const QImage photo = blemished(&clean);
  start(photo);
  LayerOptHeal& op = enter();
  for (const QPointF c : {QPointF(190, 95), QPointF(100, 170)})
    dragOp(op, viewOf(c - QPointF(4, 0)), viewOf(c + QPointF(4, 0)));
  // Has to be taken before the erase, which clears the selection that the mask is made from.
  const QImage mask = op.genMaskImage(QRectF(QPointF(0, 0), op.imgSize()));
  press(2);
  EXPECT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().Removing);
  // the inpainting runs on the worker; a loaded machine takes its time
  (void)QTest::qWaitFor([] { return !EZDialog::isOpen(); }, 60000);
  // The result of the wait is discarded, so a removal that outlasts the minute is reported here.
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_FALSE(op.hasSelection());
  EXPECT_EQ(op.repairMode, RepairMode::select);
  int changedOutside = 0;
  double diffInside = 0;
  int inside = 0;
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      // Alpha 0 marks pixels that must stay identical, and alpha 255 marks pixels that must be
      // filled. Partly covered pixels on the brush rim count in neither group.
      if (qAlpha(mask.pixel(x, y)) == 0) {
        changedOutside += op.dstImg.pixel(x, y) != photo.pixel(x, y);
      } else if (qAlpha(mask.pixel(x, y)) == 255) {
        ++inside;
        diffInside += std::abs(qGray(op.dstImg.pixel(x, y)) - qGray(clean.pixel(x, y)));
      }
    }
  EXPECT_EQ(changedOutside, 0);
  // Fatal, because the mean below divides by this count and would say nothing about an almost
  // empty mask.
  ASSERT_GT(inside, 100);
  // The fill is invented from its surroundings, so it is held to a mean grey difference from the
  // unblemished photo and not to equal pixels.
  EXPECT_LT(diffInside / inside, 20);
  // the blemish itself is gone
  EXPECT_GT(qGray(op.dstImg.pixel(190, 95)), qGray(photo.pixel(190, 95)) + 40);
}

TEST_F(HealOp, EraseOnALargePhotoFillsAsTheWholeImageFillWould) {
  const QImage photo = QImage(photoPath(QStringLiteral("coffee.png")))
                           .scaled(1400, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  start(photo);
  LayerOptHeal& op = enter();
  // a blemish near the corner and a longer one in the middle, with a cut through it
  dragOp(op, viewOf({20, 15}), viewOf({40, 30}));
  dragOp(op, viewOf({600, 420}), viewOf({760, 470}));
  op.repairMode = RepairMode::unSelect;
  // Runs down across the longer selection, so the mask has a gap in it as well as a separate patch
  // near the corner.
  dragOp(op, viewOf({680, 380}), viewOf({690, 520}));
  const QImage mask = op.genMaskImage(op.imgRect());
  // The reference comes from the same photo and mask, inpainted in one go. The comparison below is
  // exact, so any shortcut taken inside runRemove must not alter a single pixel.
  const QImage whole = runTask(imageInpaint(photo, mask));
  // Awaits the removal directly, without the panel, so no fixed time limit is needed here.
  runTask(op.runRemove());
  EXPECT_EQ(op.dstImg, whole);
  // Guards against both results being equal merely because nothing was filled.
  EXPECT_NE(op.dstImg, photo);
  // the layer's own image is not written
  EXPECT_EQ(layer->image(), photo);
}

TEST_F(HealOp, EveryButtonOfThePanelShowsAnIcon) {
  start(rampImage(300, 200));
  enter();
  for (const ModeButtonBar::Entry& entry : panel()->entries()) {
    // a name the icon font lacks would be drawn as a word, wider than the box
    const QImage img = iconGlyphPixmap(entry.icon, 48, Qt::black).toImage();
    // With no ink these start values would pass both edge checks (48 > 0 and -1 < 47), so the ink
    // count is what catches a blank icon.
    int ink = 0, minX = 48, maxX = -1;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if (qAlpha(img.pixel(x, y)) > 128) ++ink, minX = std::min(minX, x), maxX = std::max(maxX, x);
    EXPECT_GT(ink, 100) << entry.label.toStdString();
    // Ink in column 0 or 47 means the drawing reaches the edge of the box, as an overlong word
    // would.
    EXPECT_GT(minX, 0) << entry.label.toStdString();
    EXPECT_LT(maxX, 47) << entry.label.toStdString();
  }
}

TEST_F(HealOp, EraseWithoutASelectionDoesNothing) {
  start(rampImage(300, 200));
  LayerOptHeal& op = enter();
  // The key changes when the image is replaced or its pixels are written, so comparing it also
  // catches a rewrite that yields the same picture.
  const qint64 before = op.dstImg.cacheKey();
  press(2);
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(op.dstImg.cacheKey(), before);
}

TEST_F(HealOp, RestoreBringsBackTheStartingPixelsAndDropsTheSelection) {
  start(rampImage(300, 200));
  LayerOptHeal& op = enter();
  // a working image unlike the start
  QImage grey = op.dstImg.copy();
  // The copy has its own pixels, so filling it leaves the layer's ramp intact. Restored and
  // untouched pixels can then be told apart without running a removal.
  grey.fill(QColor(128, 128, 128));
  op.dstImg = grey;
  dragOp(op, viewOf({60, 100}), viewOf({240, 100}));
  ASSERT_TRUE(op.hasSelection());
  op.repairMode = RepairMode::restore;
  dragOp(op, viewOf({60, 100}), viewOf({240, 100}));
  EXPECT_EQ(op.dstImg.pixel(150, 100), layer->image().pixel(150, 100));
  // Row 10 is 90 pixels above the stroke and must keep the grey.
  EXPECT_EQ(op.dstImg.pixel(150, 10), grey.pixel(150, 10));
  const QImage mask = op.genMaskImage(op.imgRect());
  // The restore stroke also takes its area out of the selection, so a later erase would not fill
  // it again.
  EXPECT_EQ(qAlpha(mask.pixel(150, 100)), 0);
  // a restore stroke wholly off the image changes nothing
  const QImage before = op.dstImg;
  // These points are view coordinates, not mapped through viewOf, and lie in the 12 px margin
  // around the fitted image.
  dragOp(op, QPointF(2, 2), QPointF(8, 4));
  EXPECT_EQ(op.dstImg, before);
}

// On a half-transparent band a removed and restored area is as transparent as it was: the starting pixels come
// back as they are under the brush, and on its rim each channel lies between the working and the starting one.
TEST_F(HealOp, RestoreOnHalfTransparentPixelsGivesBackTheirBytes) {
  QImage image = rampImage(300, 200);
  for (int y = 80; y < 120; ++y) {
    uchar* row = image.scanLine(y);
    // Scales colour and alpha bytes alike, which keeps the premultiplied rule that no colour
    // exceeds alpha: 255 becomes 128 and 200 becomes 100.
    for (int i = 0; i < 4 * image.width(); ++i) row[i] = uchar(row[i] * 128 / 255);
  }
  start(image);
  LayerOptHeal& op = enter();
  const QPointF from(60, 100), to(240, 100);
  dragOp(op, viewOf(from), viewOf(to));
  runTask(op.runRemove());
  const QImage working = op.dstImg.copy();
  // If the removal had changed nothing, the restore below would pass without doing any work.
  ASSERT_NE(working, image);
  op.repairMode = RepairMode::restore;
  dragOp(op, viewOf(from), viewOf(to));
  // Converts the brush radius from view to layer pixels by measuring one view pixel in the layer.
  // At a view scale of 2, a radius of 20 would become 10.
  const double halfWidth = op.brushRadius() * QLineF(layerOf({0, 0}), layerOf({1, 0})).length();
  ASSERT_GT(halfWidth, 4);
  int inside = 0, notBack = 0, beyond = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const Px got = pixelAt(op.dstImg, x, y), was = pixelAt(working, x, y), begun = pixelAt(image, x, y);
      // Finds the nearest point of the stroke's centre line, which gives the stroke round ends.
      // The pixel at x = 50 has its centre at 50.5, is clamped to 60 and so lies 9.5 away
      // horizontally.
      const double along = std::clamp(x + 0.5, from.x(), to.x());
      // The outermost pixel is left out because the soft rim blends the two images.
      if (std::hypot(x + 0.5 - along, y + 0.5 - from.y()) < halfWidth - 1) {
        ++inside;
        notBack += got != begun;
      }
      bool between = true;
      // Tested over the whole image on the stored bytes, so a blend that overshoots in colour or
      // alpha is caught on the rim too.
      for (int c = 0; c < 4; ++c)
        between &= got[c] >= std::min(was[c], begun[c]) && got[c] <= std::max(was[c], begun[c]);
      beyond += !between;
    }
  // A half width just over 4 still gives 6 rows of 180 pixels, 1080 in all, so this holds for any
  // radius that passed the check above.
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(notBack, 0) << "on the band " << pixelAt(op.dstImg, 150, 100) << " for " << pixelAt(image, 150, 100);
  EXPECT_EQ(beyond, 0);
}

TEST_F(HealOp, SecondTapOnTheSelectedModeSwitchesTheBrushOffAndDragsPan) {
  start(rampImage(300, 200));
  LayerOptHeal& op = enter();
  // Select is already the mode on entry, so this first press acts as the second tap.
  press(0);
  EXPECT_EQ(op.repairMode, RepairMode::none);
  // A copy is needed because boardAffine() points to the live transform that the drag changes.
  const AffineTransform view = *op.boardAffine();
  canvas->drag(QPointF(400, 300), QPointF(450, 320));
  EXPECT_NE(*op.boardAffine(), view);
  EXPECT_FALSE(op.hasSelection());
  press(3);
  EXPECT_EQ(op.repairMode, RepairMode::restore);
}

TEST_F(HealOp, HeldSourceShowsTheLayerAsTheBoardPlacesIt) {
  const QImage image = rampImage(300, 200);
  start(image, QSizeF(600, 400));
  // a layer turned and moved on the board
  AffineTransform turned = layer->affine();
  // With the layer turned, its own transform differs visibly from the view used for healing, so
  // the held source cannot match the working frame by accident.
  turned.rotationNoPerspective(0.3);
  layer->setAffine(turned);
  layer->leftTranslate(QPointF(120, 40));
  LayerOptHeal& op = enter();
  const QImage working = canvas->grabFrame();
  ViewPtr hold = op.bottomOpt();
  hold->resize(120, 48);
  hold->show();
  QTest::mousePress(hold.get(), Qt::LeftButton, {}, hold->rect().center());
  ASSERT_TRUE(op.showSource());
  const QImage source = canvas->grabFrame();
  EXPECT_NE(source, working);
  // a pixel of the layer stands where its own transform puts it in the operation's view (where that is on the
  // board and on the canvas)
  int checked = 0;
  for (const QPointF p : {QPointF(150, 100), QPointF(60, 150), QPointF(240, 60), QPointF(100, 40)}) {
    // Uses the layer's own transform, not op.layerAffine(), because the held source is shown as
    // the document places it.
    const QPoint at = layerPointToWidget(p, *op.boardAffine(), layer->affine()).toPoint();
    if (!QRectF(0, 0, 600, 400).contains(layer->affine().transform(p)) || !source.rect().contains(at)) continue;
    SCOPED_TRACE(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString());
    // The tolerance of 12 allows for resampling of the turned layer and for rounding to whole
    // pixels.
    const QColor shown = source.pixelColor(at), own = image.pixelColor(p.toPoint());
    EXPECT_NEAR(shown.red(), own.red(), 12);
    EXPECT_NEAR(shown.green(), own.green(), 12);
    ++checked;
  }
  // Points off the board or canvas are skipped above, so this makes sure that at least half of the
  // four were compared.
  EXPECT_GE(checked, 2);
  QTest::mouseRelease(hold.get(), Qt::LeftButton, {}, hold->rect().center());
  EXPECT_FALSE(op.showSource());
  EXPECT_EQ(canvas->grabFrame(), working);
}

TEST_F(HealOp, UndoKeysDoNotReachTheDocumentWhileHealing) {
  start(rampImage(300, 200));
  enter();
  const int steps = projectSteps();
  const auto layers = project->layers();
  runTask(project->undo());
  EXPECT_EQ(projectSteps(), steps);
  EXPECT_EQ(project->layers(), layers);
  EXPECT_TRUE(project->isInLayerOpt());
  // The current index counts from zero, so it still stands on the last step.
  EXPECT_EQ(project->unredoManager->curIndex(), steps - 1);
}

TEST_F(HealOp, ApplyHandsOverTheWorkingImage) {
  const QImage image = rampImage(300, 200);
  start(image);
  enter();
  runTask(applyLayerOptShown(*project));
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_NE(result, nullptr);
  // Applying puts a new layer object in the old one's place, even when no pixel was changed.
  EXPECT_NE(result, layer);
  EXPECT_EQ(result->image(), image);
}

}  // namespace
