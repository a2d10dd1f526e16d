/*
 * Checks the blur header bar and the blur bottom panel on their own, without a blur operation
 * behind them. Each fixture supplies the shared parameters or notifiers that the operation would
 * own, and counts or records what the widget reports through its callbacks. Tests send mouse input
 * or set a notifier, then compare the stored values with what the widget shows. Values travel from
 * slider to parameters, while the selection travels from notifier to widget.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "qt_print.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/material_slider.h"
#include "ui/common/shrink_icon_button.h"
#include "ui/common/slider_with_button.h"
#include "ui/operation_panels/blur/blur_bottom_widget.h"
#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"

namespace {

// The bar is declared last because its construction needs the parameters, the notifiers and the
// counters above it. It is also destroyed first, so its callbacks cannot outlive the counters.
struct BarFixture {
  std::shared_ptr<BlurParams> params = std::make_shared<BlurParams>(genBlurParams(QSizeF(400, 300)));
  std::shared_ptr<Notifier<OptBlurMode>> mode = std::make_shared<Notifier<OptBlurMode>>(OptBlurMode::classic);
  std::shared_ptr<Notifier<int>> refresh = std::make_shared<Notifier<int>>(0);
  int changes = 0;
  int ends = 0;
  std::unique_ptr<BlurNormalAdjustBar> bar = std::make_unique<BlurNormalAdjustBar>(
      params, mode, [this] { ++changes; }, [this] { ++ends; }, refresh);

  BarFixture() {
    bar->resize(800, 48);
    bar->show();
  }
  // Keeps the order of the entries, so a comparison checks the order of the sliders as well as
  // which ones exist.
  std::vector<ParamsMode> keys() const {
    std::vector<ParamsMode> out;
    for (const auto& [key, view] : bar->entries()) out.push_back(key);
    return out;
  }
  // Waits until the open slider has slid fully open.
  static bool open(SliderWithButton* s) {
    // The slider opens with an animation and is 150 pixels wide at its end. The long limit matters
    // on a slow machine only, as the wait returns as soon as the width is reached.
    return QTest::qWaitFor([s] { return s->sliderWidth() == 150; }, 30000);
  }
};

TEST(BlurNormalAdjustBar, SlidersFollowTheKind) {
  BarFixture f;
  EXPECT_EQ(f.keys(), std::vector<ParamsMode>{ParamsMode::classicPower});
  EXPECT_EQ(f.bar->paramMode(), ParamsMode::classicPower);
  EXPECT_TRUE(f.bar->entry(ParamsMode::classicPower)->button()->isExpanded());

  // A new kind replaces the sliders and opens its power slider, whatever was open before.
  f.mode->set(OptBlurMode::motion);
  EXPECT_EQ(f.keys(), (std::vector<ParamsMode>{ParamsMode::motionPower, ParamsMode::motionAngle}));
  EXPECT_EQ(f.bar->paramMode(), ParamsMode::motionPower);
  EXPECT_TRUE(f.bar->entry(ParamsMode::motionPower)->button()->isExpanded());
  EXPECT_FALSE(f.bar->entry(ParamsMode::motionAngle)->button()->isExpanded());
  EXPECT_DOUBLE_EQ(f.bar->entry(ParamsMode::motionAngle)->slider()->value(), 0.3);

  // Opening Angle closes Power; pressing the open one closes it.
  QTest::mouseClick(f.bar->entry(ParamsMode::motionAngle)->button(), Qt::LeftButton);
  EXPECT_EQ(f.bar->paramMode(), ParamsMode::motionAngle);
  EXPECT_FALSE(f.bar->entry(ParamsMode::motionPower)->button()->isExpanded());
  QTest::mouseClick(f.bar->entry(ParamsMode::motionAngle)->button(), Qt::LeftButton);
  EXPECT_EQ(f.bar->paramMode(), ParamsMode::none);
  EXPECT_FALSE(f.bar->entry(ParamsMode::motionAngle)->button()->isExpanded());

  // An undo or redo reopens the power slider and shows the restored values.
  QTest::mouseClick(f.bar->entry(ParamsMode::motionAngle)->button(), Qt::LeftButton);
  f.params->at(ParamsMode::motionPower) = 0.8;
  f.refresh->set(1);
  EXPECT_EQ(f.bar->paramMode(), ParamsMode::motionPower);
  EXPECT_DOUBLE_EQ(f.bar->entry(ParamsMode::motionPower)->slider()->value(), 0.8);

  f.mode->set(OptBlurMode::mosaic);
  EXPECT_EQ(f.keys(), std::vector<ParamsMode>{ParamsMode::mosaicPower});
  // Changing the kind, opening and closing sliders and refreshing after an undo are not edits, so
  // neither callback may have run.
  EXPECT_EQ(f.changes, 0);
  EXPECT_EQ(f.ends, 0);
}

TEST(BlurNormalAdjustBar, ADragWritesTheValueAndEndsOnce) {
  BarFixture f;
  SliderWithButton* power = f.bar->entry(ParamsMode::classicPower);
  // Mouse positions below are computed from the slider's width, which has to be final before the
  // press.
  ASSERT_TRUE(BarFixture::open(power));
  MaterialSlider* slider = power->slider();
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
  QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
  QTest::mouseMove(slider, QPoint(slider->width() + 50, y));
  // The pointer ends 50 pixels beyond the right edge, and the value stops at 1.0.
  EXPECT_DOUBLE_EQ(f.params->at(ParamsMode::classicPower), 1.0);
  // The press counts as a change too: one press and two moves make three.
  EXPECT_GE(f.changes, 3);
  EXPECT_EQ(f.ends, 0);  // the step comes at the end of the drag
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 50, y));
  EXPECT_EQ(f.ends, 1);
  // Only the open key changed.
  EXPECT_DOUBLE_EQ(f.params->at(ParamsMode::motionPower), 0.3);

  // A tap on the track is one change and one end.
  f.changes = f.ends = 0;
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, y));
  // Two pixels from the left edge gives exactly 0, so the value is held at the lower end as well.
  EXPECT_DOUBLE_EQ(f.params->at(ParamsMode::classicPower), 0.0);
  EXPECT_EQ(f.ends, 1);
  EXPECT_GE(f.changes, 1);
}

TEST(BlurNormalAdjustBar, EverySliderSpansItsParameter) {
  BarFixture f;
  for (OptBlurMode kind : {OptBlurMode::classic, OptBlurMode::motion, OptBlurMode::mosaic}) {
    f.mode->set(kind);
    for (const auto& [key, view] : f.bar->entries()) {
      const OptParam& param = blurParamOf(key);
      SCOPED_TRACE(param.key);
      // The slider works from 0 to 1 and the parameter in its own range; toUnit converts between
      // them. The ends are then checked in the parameter's range.
      EXPECT_DOUBLE_EQ(view->slider()->value(), param.toUnit(f.params->at(key)));
      view->slider()->onChanged(1.0);
      EXPECT_EQ(f.params->at(key), param.maximum);
      view->slider()->onChanged(0.0);
      EXPECT_EQ(f.params->at(key), param.minimum);
    }
  }
}

// The callbacks only record what was pressed and leave the notifiers alone, which lets a test tell
// a reported press from a changed selection.
struct PanelFixture {
  std::shared_ptr<Notifier<OptBlurMode>> mode = std::make_shared<Notifier<OptBlurMode>>(OptBlurMode::classic);
  std::shared_ptr<Notifier<OptBlurMaskMode>> mask = std::make_shared<Notifier<OptBlurMaskMode>>(OptBlurMaskMode::all);
  std::vector<OptBlurMode> kinds;
  std::vector<OptBlurMaskMode> masks;
  std::unique_ptr<BlurBottomWidget> panel = std::make_unique<BlurBottomWidget>(
      [this](OptBlurMode m) { kinds.push_back(m); }, [this](OptBlurMaskMode m) { masks.push_back(m); }, mode, mask);

  PanelFixture() {
    panel->resize(1200, 100);
    panel->show();
  }
  // The cast is unchecked: the index must belong to an icon button. An index past the end makes at
  // throw.
  BottomBarIconButton* button(size_t i) const {
    return static_cast<BottomBarIconButton*>(panel->bar()->entryViews().at(i));
  }
  // Covers three kinds followed by four masks. Each group has one entry that is not greyed, the
  // selected one.
  std::vector<bool> greyed() const {
    std::vector<bool> out;
    for (size_t i = 0; i < 7; ++i) out.push_back(button(i)->isGreyed());
    return out;
  }
};

TEST(BlurBottomWidget, EntriesInOrderWithOneDivider) {
  PanelFixture f;
  ASSERT_EQ(f.panel->bar()->entryViews().size(), 7u);
  const QStringList labels = {"Classic", "Motion", "Mosaic", "All", "Focus", "TiltShift", "Cutout"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(f.button(i)->labelView()->text(), labels[qsizetype(i)]);
  const auto dividers = f.panel->findChildren<QWidget*>("BottomBarDivider");
  // The size is asserted before the first element is used below.
  ASSERT_EQ(dividers.size(), 1);
  // The divider sits between Mosaic and All.
  EXPECT_GT(dividers[0]->x(), f.button(2)->x());
  EXPECT_LT(dividers[0]->x(), f.button(3)->x());
  EXPECT_EQ(f.greyed(), (std::vector<bool>{false, true, true, false, true, true, true}));
}

TEST(BlurBottomWidget, PressesReportAndSelectionFollowsTheNotifiers) {
  PanelFixture f;
  QTest::mouseClick(f.button(1), Qt::LeftButton);
  QTest::mouseClick(f.button(5), Qt::LeftButton);
  QTest::mouseClick(f.button(6), Qt::LeftButton);
  EXPECT_EQ(f.kinds, std::vector<OptBlurMode>{OptBlurMode::motion});
  EXPECT_EQ(f.masks, (std::vector<OptBlurMaskMode>{OptBlurMaskMode::tiltShift, OptBlurMaskMode::cutout}));
  // A press alone moves nothing: the operation's notifiers do (so an undo moves it back as well).
  EXPECT_EQ(f.greyed(), (std::vector<bool>{false, true, true, false, true, true, true}));
  f.mode->set(OptBlurMode::mosaic);
  f.mask->set(OptBlurMaskMode::focus);
  EXPECT_EQ(f.panel->shownBlurMode(), OptBlurMode::mosaic);
  EXPECT_EQ(f.panel->shownBlurMaskMode(), OptBlurMaskMode::focus);
  // Mosaic is entry 2 and Focus is entry 4, so those two are the ones no longer greyed.
  EXPECT_EQ(f.greyed(), (std::vector<bool>{true, true, false, true, false, true, true}));
}

}  // namespace
