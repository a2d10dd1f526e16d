/*
 * Each test builds one small widget, drives it with synthetic input or by setting its state, and
 * checks geometry, visible state and callbacks. Animated and queued effects are awaited by polling
 * or by draining events, whereas values that must change at once are read without a wait. Child
 * widgets are mostly created without a parent and handed to the widget under test. The popup tests
 * also follow a task that ends with the chosen entry or with nothing.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>

#include "qt_print.h"
#include "test_support.h"
#include "ui/common/bubble_tips.h"
#include "ui/common/listview_utils.h"
#include "ui/common/material_slider.h"
#include "ui/common/measure_size.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/scroll_view_tips.h"
#include "ui/common/shrink_icon_button.h"
#include "ui/common/slide_transition_x.h"
#include "ui/common/slider_with_button.h"

namespace {
const IconGlyph kIcon = IconGlyph::material("tune");

// The list has no parent; the callers pass it straight to the view that wraps it.
QListWidget* listOf(int rows) {
  auto* list = new QListWidget;
  for (int i = 0; i < rows; ++i) list->addItem(QString("row %1").arg(i));
  return list;
}
}  // namespace

TEST(SliderWithButtonTest, OpensAndShutsWithItsButton) {
  int presses = 0;
  SliderWithButton s(
      "Power", true, kIcon, [&] { ++presses; }, {}, {}, {}, 0.3);
  s.show();
  // starts shut and grows once when first shown
  EXPECT_LT(s.button()->progress(), 0.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.sliderWidth() == 150; }, 30000));
  EXPECT_DOUBLE_EQ(s.button()->iconSize(), 36);
  EXPECT_DOUBLE_EQ(s.button()->titleSize(), 18);
  EXPECT_DOUBLE_EQ(s.slider()->value(), 0.3);

  s.setExpanded(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.sliderWidth() == 0; }, 30000));
  EXPECT_DOUBLE_EQ(s.button()->iconSize(), 30);
  EXPECT_DOUBLE_EQ(s.button()->titleSize(), 0);
  QTest::mouseClick(s.button(), Qt::LeftButton);
  EXPECT_EQ(presses, 1);

  // Built shut, it must not play the opening animation: width and progress are still zero once the
  // events are through.
  SliderWithButton shut("Size", false, kIcon, {}, {}, {}, {}, 0.5);
  shut.show();
  drainEvents();
  EXPECT_EQ(shut.sliderWidth(), 0);
  EXPECT_DOUBLE_EQ(shut.button()->progress(), 0);
}

TEST(MaterialSliderTest, DragReportsStartChangesAndEnd) {
  QStringList calls;
  std::vector<double> values;
  MaterialSlider slider(0.5);
  slider.onChangeStart = [&](double v) { calls << "start", values.push_back(v); };
  slider.onChanged = [&](double v) { calls << "change", values.push_back(v); };
  slider.onChangeEnd = [&](double v) { calls << "end", values.push_back(v); };
  slider.resize(150, 40);
  slider.show();
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(12, 20));  // the left end of the track
  QTest::mouseMove(&slider, QPoint(75, 20));
  QTest::mouseMove(&slider, QPoint(400, 20));  // beyond the right end
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(400, 20));
  // The press reports start and a first change, each move one change, and the release only the
  // end.
  EXPECT_EQ(calls, (QStringList{"start", "change", "change", "change", "end"}));
  EXPECT_DOUBLE_EQ(values.front(), 0.0);
  // The values are 0 for the start, 0 for the first change and then this one: x = 75 is the middle
  // of the 150 pixel width.
  EXPECT_NEAR(values[2], 0.5, 0.02);
  EXPECT_DOUBLE_EQ(values.back(), 1.0);
  EXPECT_DOUBLE_EQ(slider.value(), 1.0);

  calls.clear();
  QTest::keyClick(&slider, Qt::Key_Left);
  EXPECT_EQ(calls, (QStringList{"start", "change", "end"}));
  // One arrow key moves the value by 0.05, here down from the 1.0 where the drag ended.
  EXPECT_NEAR(slider.value(), 0.95, 1e-9);
  calls.clear();
  // Set after the list was cleared, so the empty list below also shows that setting the value from
  // code reports nothing.
  slider.setValue(1.0);
  QTest::keyClick(&slider, Qt::Key_Right);  // already at the end
  EXPECT_TRUE(calls.isEmpty());
}

TEST(PopupMenuTest, ShowAtAPointGivesTheChosenValue) {
  QWidget context;
  QWidget* tappedWith = nullptr;
  const std::vector<PopupMenuWarpItem> items = {
      {kIcon, "Copy", QString("copy"), [&](QWidget* c) { tappedWith = c; }},
      {kIcon, "Delete", QString("delete"), {}},
  };
  auto chosen = showPopupMenu(&context, items, QPoint(300, 400));
  QMenu* menu = currentPopupMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const QRect screen = menu->screen()->availableGeometry();
  // The position is meaningful only if the menu fits below the point, so this is made certain
  // first.
  ASSERT_LE(400 + menu->height(), screen.bottom());
  // The menu opens 120 pixels left of the point, 300 - 120 = 180, with its top at the point's
  // height.
  EXPECT_EQ(menu->pos(), QPoint(180, 400));
  EXPECT_EQ(menu->actions().size(), 2);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  // The result carries the entry's value, and the entry's own action has run as well, with the
  // context widget as its argument.
  EXPECT_EQ(runTask(std::move(chosen)), std::optional<QString>("copy"));
  EXPECT_EQ(tappedWith, &context);

  auto dismissed = showPopupMenu(&context, items, QPoint(50, 100));
  menu = currentPopupMenu();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // (50 - 120) would be off the screen's left edge
  EXPECT_GE(menu->pos().x(), menu->screen()->geometry().left());
  QTest::keyClick(menu, Qt::Key_Escape);
  // Escape ends the task too, with an empty result, so a caller never waits on a closed menu.
  EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);
}

TEST(PopupMenuTest, WrappedViewOpensItsMenu) {
  QStringList tapped;
  QWidget* context = nullptr;
  auto* child = new QLabel("⋮");
  PopupMenuWarp warp({{kIcon, "Rename", std::nullopt, [&](QWidget* c) { tapped << "Rename", context = c; }},
                      {kIcon, "Nothing", std::nullopt, {}}},
                     child);
  warp.resize(40, 40);
  warp.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&warp));
  QTest::mouseClick(child, Qt::LeftButton);
  ASSERT_NE(warp.menu(), nullptr);
  QMenu* menu = warp.menu();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  EXPECT_EQ(tapped, QStringList{"Rename"});
  // The action receives the wrapping widget, although the click landed on the child inside it.
  EXPECT_EQ(context, &warp);
  // The menu pointer is cleared some time after the click. The second round has to wait for that,
  // or it could pick up the old menu.
  EXPECT_TRUE(QTest::qWaitFor([&] { return warp.menu() == nullptr; }));
  // an entry without an action only closes the menu
  QTest::mouseClick(child, Qt::LeftButton);
  menu = warp.menu();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return warp.menu() == nullptr; }));
  EXPECT_EQ(tapped.size(), 1);
}

TEST(ScrollViewTipsTest, ShadowsFollowTheScrollPosition) {
  ScrollViewTips shortList(listOf(2));
  shortList.resize(200, 300);
  shortList.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortList));
  shortList.refresh();
  drainEvents();
  EXPECT_FALSE(shortList.showTop());
  EXPECT_FALSE(shortList.showBottom());

  ScrollViewTips tips(listOf(200));
  tips.resize(200, 300);
  tips.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tips.showBottom(); }));
  QScrollBar* bar = tips.list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_FALSE(tips.showTop());
  EXPECT_TRUE(tips.showBottom());
  // The count is taken while only the bottom shadow shows. The first jump adds the top one and
  // costs a redraw; the second leaves both as they are and costs none.
  const int before = tips.redraws();
  bar->setValue(bar->maximum() / 3);
  bar->setValue(bar->maximum() / 2);  // still in the middle: no redraw
  EXPECT_TRUE(tips.showTop());
  EXPECT_TRUE(tips.showBottom());
  EXPECT_EQ(tips.redraws(), before + 1);
  bar->setValue(bar->maximum());
  EXPECT_TRUE(tips.showTop());
  EXPECT_FALSE(tips.showBottom());
}

// After the owner moved the list without a signal, refresh() shows the shadows at once, with no wait.
TEST(ScrollViewTipsTest, RefreshChecksAtOnce) {
  ScrollViewTips tips(listOf(200));
  tips.resize(200, 300);
  tips.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tips.showBottom(); }));
  QScrollBar* bar = tips.list()->verticalScrollBar();
  {
    // With its signals blocked the bar moves without telling the view, so the old shadows still
    // stand until refresh() looks for itself.
    const QSignalBlocker quiet(bar);
    bar->setValue(bar->maximum());
  }
  EXPECT_FALSE(tips.showTop());
  tips.refresh();
  EXPECT_TRUE(tips.showTop());
  EXPECT_FALSE(tips.showBottom());
}

TEST(BubbleTipsTest, CentredThirtyRightOfTheChild) {
  auto* child = new QLabel("icon");
  child->setFixedSize(40, 40);
  BubbleTips tips("3", child);
  tips.resize(160, 60);
  tips.show();
  const QPoint childCentre = child->geometry().center();
  const QPoint bubbleCentre = tips.bubble()->geometry().center();
  // A 40 by 40 child centred in 160 by 60 starts at (60, 10) and ends at pixel (99, 49).
  // QRect::center() halves the sums and rounds down, which gives (79, 29).
  EXPECT_EQ(childCentre, QPoint(79, 29));
  // The tolerance of one pixel absorbs the same rounding for a bubble of odd or even size.
  EXPECT_NEAR(bubbleCentre.x() - childCentre.x(), 30, 1);
  EXPECT_NEAR(bubbleCentre.y(), childCentre.y(), 1);
  EXPECT_GE(tips.bubble()->width(), 16);
  EXPECT_EQ(tips.bubble()->text(), "3");
}

TEST(SlideTransitionXTest, RisesFromBelowAndStaysWhileLeaving) {
  QVariantAnimation anim;
  anim.setStartValue(0.0);
  anim.setEndValue(1.0);
  anim.setDuration(1000);
  int taps = 0;
  auto* child = new QPushButton("bar");
  QObject::connect(child, &QPushButton::clicked, [&] { ++taps; });
  SlideTransitionX slide(child, &anim);
  slide.resize(300, 80);
  slide.show();
  struct Step {
    double t;
    int y;
  };
  // The child lies (1 - t) times the height of 80 below its place: at t = 0.25 that is 60.
  for (const Step& s : {Step{0, 80}, Step{0.25, 60}, Step{0.5, 40}, Step{1, 0}}) {
    // The animation is never started; setting its time by hand gives exact positions.
    anim.setCurrentTime(static_cast<int>(s.t * 1000));
    EXPECT_EQ(child->y(), s.y) << s.t;
  }
  // Halfway, the child's top is at 40, so a point at y = 20 misses it and one at y = 60 hits it.
  anim.setCurrentTime(500);
  // the child answers where it is drawn, not where it will end
  EXPECT_EQ(slide.childAt(150, 20), nullptr);
  QWidget* hit = slide.childAt(150, 60);
  ASSERT_EQ(hit, child);
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&slide, QPoint(150, 60)));
  EXPECT_EQ(taps, 1);
  // Going forward, 300 ms would put the child at 56. Running backward it must stay at 0, so the
  // direction matters and not just the value.
  anim.setDirection(QAbstractAnimation::Backward);
  anim.setCurrentTime(300);
  EXPECT_EQ(child->y(), 0);
  EXPECT_EQ(slide.offset(), QPointF(0, 0));
}

TEST(MeasureSizeTest, ReportsOnlyChanges) {
  QList<QSize> reports;
  MeasureSize m(new QLabel("x"), [&](QSize s) { reports << s; });
  m.resize(200, 100);
  m.show();
  drainEvents();
  ASSERT_EQ(reports, QList<QSize>{QSize(200, 100)});
  m.resize(200, 100);
  drainEvents();
  EXPECT_EQ(reports.size(), 1);
  m.resize(300, 100);
  drainEvents();
  // Going back to an earlier size is a change again, as the comparison is with the last report
  // only. Draining in between lets the width of 300 be reported first.
  m.resize(200, 100);
  drainEvents();
  EXPECT_EQ(reports, (QList<QSize>{QSize(200, 100), QSize(300, 100), QSize(200, 100)}));
  EXPECT_THROW(MeasureSize(nullptr, [](QSize) {}), std::invalid_argument);
}

TEST(ListDividersTest, OneDividerBetweenEachTwoViews) {
  const std::function<QWidget*(const QString&)> make = [](const QString& s) { return new QLabel(s); };
  struct Case {
    std::vector<QString> items;
    size_t views;
  };
  // n items give 2n - 1 views, so three give five; an empty list gives none.
  for (const Case& c : {Case{{}, 0}, Case{{"a"}, 1}, Case{{"a", "b", "c"}, 5}}) {
    for (bool vertical : {true, false}) {
      const auto views =
          vertical ? genListWithVerticalDivider(c.items, make) : genListWithHorizontalDivider(c.items, make);
      ASSERT_EQ(views.size(), c.views);
      for (size_t i = 0; i < views.size(); ++i) {
        auto* frame = dynamic_cast<QFrame*>(views[i]);
        // QLabel is itself a QFrame, so the cast succeeds for item views too and the object name
        // has to decide.
        const bool isDivider = frame && frame->objectName() == "ListDivider";
        EXPECT_EQ(isDivider, i % 2 == 1);
        if (isDivider) {
          EXPECT_EQ(frame->frameShape(), vertical ? QFrame::VLine : QFrame::HLine);
        } else {
          // Items sit at even places, so halving the index finds the item: view 4 shows item 2.
          EXPECT_EQ(static_cast<QLabel*>(views[i])->text(), c.items[i / 2]);
        }
      }
      // The views were never given a parent, so the test has to delete them itself.
      for (QWidget* w : views) delete w;
    }
  }
}
