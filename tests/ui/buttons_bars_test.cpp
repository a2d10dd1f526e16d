/*
 * Checks the shared buttons, bars and grids by building them directly, sending them mouse events
 * and reading back geometry, colours and state. Callbacks add to a local counter or list, so an
 * extra call shows up as clearly as a missing one. Several widgets are clicked without being
 * shown, as QTest delivers events straight to the widget it is given; where scrolling or the final
 * layout matters, the test shows the window and waits for it first. State held outside a widget
 * comes in through a Notifier, which the test changes itself.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "qt_print.h"
#include "test_support.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_bar_icon_button_nt.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/custom_scroll_behavior.h"
#include "ui/common/custom_sliver_grid_delegate.h"
#include "ui/common/icon_switch_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/square_button.h"
#include "ui/common/square_button_grid.h"
#include "ui/common/square_button_list.h"
#include "ui/common/touch_button.h"
#include "ui/icons/icon_glyph_view.h"

namespace {
const IconGlyph kAdd = IconGlyph::material("add");
const IconGlyph kRemove = IconGlyph::material("remove");

// Moves in ten steps, so that the widget sees positions between press and release as in a real
// drag. Multiplying before dividing makes the last step land exactly on `to`; a drag of -150 goes
// by -15 a step.
void drag(QWidget* w, QPoint from, QPoint to) {
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  const int steps = 10;
  for (int i = 1; i <= steps; ++i) {
    QTest::mouseMove(w, from + (to - from) * i / steps);
  }
  QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}
}  // namespace

TEST(RoundIconButtonTest, FillSizeAndCircularHitArea) {
  const AppColorScheme& c = AppTheme::colors();
  struct Case {
    bool enabled;
    std::optional<QColor> color;
    QColor fill;
  };
  const Case cases[] = {
      {true, std::nullopt, withAlpha(c.primary, 200)},
      {true, QColor(Qt::green), QColor(Qt::green)},
      {false, QColor(Qt::green), withAlpha(c.primary, 100)},
  };
  for (const Case& k : cases) {
    int presses = 0;
    std::function<void()> press;
    // A button is disabled by giving it an empty action. The third case also passes green, which
    // must then give way to the faded primary colour.
    if (k.enabled) press = [&] { ++presses; };
    RoundIconButton b(kAdd, press, 24, 4, k.color);
    EXPECT_EQ(b.size(), QSize(36, 32));
    EXPECT_EQ(b.fillColor(), k.fill);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(18, 16));
    // From the centre (18, 16) this point is 15 away on both axes, about 21.2 in a straight line,
    // while half the button's height is 16. It lies inside the widget's rectangle, so only a
    // circular hit test rejects it.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(3, 1));  // outside the circle
    EXPECT_EQ(presses, k.enabled ? 1 : 0);
  }
}

TEST(TouchButtonTest, PressAndHoldCallsUpOncePerPress) {
  QStringList calls;
  TouchButton b([&] { calls << "down"; }, [&] { calls << "up"; }, "Source");
  b.resize(200, 60);
  b.show();
  // The box is centred in the widget: (200 - 110) / 2 = 45 across and (60 - 32) / 2 = 14 down.
  EXPECT_EQ(b.box(), QRectF(45, 14, 110, 32));
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_TRUE(b.isPressed());
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(100, 30));
  // A second release with no press before it must not add another "up".
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(calls, (QStringList{"down", "up"}));
  // outside the box: nothing
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(b.isPressed());
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(calls.size(), 2);
  // a press cut short by hiding still ends
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(100, 30));
  b.hide();
  EXPECT_EQ(calls, (QStringList{"down", "up", "down", "up"}));
}

TEST(IconSwitchButtonTest, WithAndWithoutNotifier) {
  std::vector<bool> changes;
  IconSwitchButton plain(kAdd, kRemove, false, nullptr, [&](bool v) { changes.push_back(v); });
  // Without a notifier the switch keeps its own state and flips at once.
  QTest::mouseClick(plain.button(), Qt::LeftButton);
  EXPECT_TRUE(plain.isOn());
  EXPECT_EQ(plain.button()->glyph(), kAdd);
  EXPECT_EQ(plain.button()->fillColor().alpha(), 200);

  Notifier<bool> flag(false);
  IconSwitchButton bound(kAdd, kRemove, false, &flag, [&](bool v) { changes.push_back(v); });
  QTest::mouseClick(bound.button(), Qt::LeftButton);
  // One entry comes from each switch: the bound one reports the wanted value too, although its own
  // state hasn't changed yet.
  EXPECT_EQ(changes, (std::vector<bool>{true, true}));
  // with a notifier it waits for the owner
  EXPECT_FALSE(bound.isOn());
  EXPECT_EQ(bound.button()->glyph(), kRemove);
  EXPECT_EQ(bound.button()->fillColor().alpha(), 100);
  flag.set(true);
  EXPECT_TRUE(bound.isOn());
  EXPECT_EQ(bound.button()->glyph(), kAdd);
}

TEST(BottomBarIconButtonTest, OnlyFalseGreysTheButton) {
  const AppColorScheme& c = AppTheme::colors();
  struct Case {
    // Unset stands for a button with no on or off state, which must look the same as a selected
    // one.
    std::optional<bool> selected;
    bool greyed;
  };
  for (const Case& k : {Case{std::nullopt, false}, Case{true, false}, Case{false, true}}) {
    for (bool fromIconSet : {false, true}) {
      int presses = 0;
      BottomBarIconButtonData d{.label = "Crop", .onPressed = [&] { ++presses; }, .selected = k.selected};
      if (fromIconSet)
        d.iconName = IconNames::correction;
      else
        d.icon = kAdd;
      BottomBarIconButton b(d);
      EXPECT_EQ(b.isGreyed(), k.greyed);
      EXPECT_EQ(b.contentColor(), k.greyed ? c.outline : c.primary);
      if (fromIconSet) {
        auto* icon = dynamic_cast<IconFont*>(b.iconView());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->color(), k.greyed ? "#958e99" : "#946aff");
        EXPECT_EQ(icon->size(), QSize(42, 42));
      } else {
        auto* icon = dynamic_cast<IconGlyphView*>(b.iconView());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->color(), b.contentColor());
      }
      EXPECT_EQ(b.labelView()->font().pixelSize(), 18);
      // greyed buttons still press
      QTest::mouseClick(&b, Qt::LeftButton);
      EXPECT_EQ(presses, 1);
    }
  }
}

TEST(BottomBarIconButtonTest, BuilderSizeStyleAndMissingIcon) {
  QWidget* given = nullptr;
  auto* badge = new QLabel("3");
  BottomBarIconButton built({.icon = kAdd,
                             .iconSize = 30,
                             .labelStyle = TextStyle{12, QFont::Bold},
                             .iconBuilder = [&](QWidget* icon) -> QWidget* {
                               given = icon;
                               return badge;
                             }});
  // The builder has already run inside the constructor. It was handed the icon at iconSize, and
  // the widget it returned takes the icon's place.
  EXPECT_EQ(given->size(), QSize(30, 30));
  EXPECT_EQ(built.iconView(), badge);
  EXPECT_EQ(built.labelView(), nullptr);
  BottomBarIconButton label({.icon = kAdd, .label = "x", .labelStyle = TextStyle{12, QFont::Bold}});
  EXPECT_EQ(label.labelView()->font().pixelSize(), 12);
  // a press without an action does nothing
  QTest::mouseClick(&label, Qt::LeftButton);
  // A label alone isn't enough: with neither icon nor iconName the constructor throws.
  EXPECT_THROW(BottomBarIconButton({.label = "no icon"}), std::invalid_argument);
}

TEST(BottomBarIconButtonTest, NotifierGreysAtOnce) {
  Notifier<bool> on(true);
  BottomBarIconButtonNt b(kAdd, std::nullopt, QString("Erase"), nullptr, &on);
  EXPECT_FALSE(b.isGreyed());
  // No event loop runs between set() and the check, so the button has to update within the call
  // itself.
  on.set(false);
  EXPECT_TRUE(b.isGreyed());
  EXPECT_EQ(b.contentColor(), AppTheme::colors().outline);
  on.set(true);
  EXPECT_FALSE(b.isGreyed());
}

TEST(BottomButtonBarTest, EntriesDividersAndBadEntries) {
  // Declared before the bar and so destroyed after it, because the bar is given its address.
  Notifier<bool> flag(false);
  auto* ready = new QLabel("ready");
  BottomButtonBar bar({BottomButtonData{.icon = kAdd, .label = "A", .divider = true},
                       BottomButtonData{.iconName = IconNames::stamp, .label = "B", .selectedNotifier = &flag}, ready});
  ASSERT_EQ(bar.entryViews().size(), 3u);
  EXPECT_NE(dynamic_cast<BottomBarIconButton*>(bar.entryViews()[0]), nullptr);
  // Rules out the notifier version for an entry without a notifier; the check above would also
  // pass for a derived class.
  EXPECT_EQ(dynamic_cast<BottomBarIconButtonNt*>(bar.entryViews()[0]), nullptr);
  auto* nt = dynamic_cast<BottomBarIconButtonNt*>(bar.entryViews()[1]);
  ASSERT_NE(nt, nullptr);
  EXPECT_TRUE(nt->isGreyed());
  EXPECT_EQ(bar.entryViews()[2], ready);
  // Only the first entry asks for a divider, so there must be exactly one.
  const auto dividers = bar.widget()->findChildren<QWidget*>("BottomBarDivider");
  ASSERT_EQ(dividers.size(), 1);
  EXPECT_EQ(dividers[0]->width(), 20);

  try {
    // The cast makes the null a QWidget pointer, so the entry is a widget that is missing and not
    // some other kind of item.
    BottomButtonBar bad({BottomButtonData{.icon = kAdd}, static_cast<QWidget*>(nullptr)});
    FAIL() << "a null entry was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unsupport type");
  }
}

TEST(BottomButtonBarTest, MouseDragScrollsWithoutPressing) {
  int presses = 0;
  std::vector<BottomButtonItem> items;
  for (int i = 0; i < 20; ++i) {
    items.push_back(
        BottomButtonData{.icon = kAdd, .label = QString("Item %1").arg(i), .onPressed = [&] { ++presses; }});
  }
  BottomButtonBar bar(std::move(items));
  bar.resize(300, 90);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // If all the entries fitted into 300 pixels there would be nothing to scroll, and the drag below
  // would prove nothing.
  ASSERT_GT(bar.horizontalScrollBar()->maximum(), 0);
  QWidget* first = bar.entryViews()[0];
  const QPoint start = first->rect().center();
  drag(first, start, start - QPoint(150, 0));
  // The drag covers 150 pixels; asking for 100 leaves room for the distance used up before a press
  // is recognised as a drag.
  EXPECT_GE(bar.horizontalScrollBar()->value(), 100);
  EXPECT_EQ(presses, 0);
  // a plain click still presses
  QWidget* visible = bar.childAt(QPoint(150, 45));
  while (visible && !dynamic_cast<BottomBarIconButton*>(visible)) visible = visible->parentWidget();
  ASSERT_NE(visible, nullptr);
  QTest::mouseClick(visible, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(CustomScrollBehavior::dragDevices(), (QList<PointerKind>{PointerKind::touch, PointerKind::mouse}));
}

TEST(GridDelegateTest, ColumnsAndTileSizes) {
  const CustomSliverGridDelegateWithMaxCrossAxisExtent d(150, 10, 10, 0.5, 150);
  struct Case {
    double width;
    int columns;
    double tileWidth;
  };
  // The columns share what the gaps of 10 leave: 340 gives (340 - 10) / 2 = 165, and 480 gives
  // (480 - 20) / 3. A tile may be wider than 150, as 195 at a width of 400 shows, and a width of
  // 100 still gets one column.
  const Case cases[] = {{340, 2, 165}, {320, 2, 155}, {400, 2, 195}, {480, 3, 460.0 / 3}, {100, 1, 100}};
  for (const Case& c : cases) {
    const GridTileLayout l = d.getLayout(c.width);
    EXPECT_EQ(l.crossAxisCount, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(l.tileWidth, c.tileWidth) << c.width;
    EXPECT_EQ(l.tileHeight, 150);
    EXPECT_EQ(l.mainAxisStride, 160);
    EXPECT_DOUBLE_EQ(l.crossAxisStride, c.tileWidth + 10);
  }
  const GridTileLayout ltr = d.getLayout(340);
  const GridTileLayout rtl = d.getLayout(340, true);
  // With two columns, index 3 is the second tile of the second row: x = 165 + 10 = 175 and y = 150
  // + 10 = 160. Right to left mirrors it to 340 - 175 - 165 = 0.
  EXPECT_EQ(ltr.tileRect(3, 340), QRectF(175, 160, 165, 150));
  EXPECT_EQ(rtl.tileRect(3, 340), QRectF(0, 160, 165, 150));
  EXPECT_EQ(rtl.tileRect(0, 340), QRectF(175, 0, 165, 150));
}

TEST(SquareButtonTest, StripAndGridFromItems) {
  QStringList taps;
  // The items cover an icon, a picture and text alone; the fourth is there to start a second row
  // in the grid.
  const std::vector<SqBtnListItem> items = {
      {.icon = kAdd, .label = "New", .onTap = [&] { taps << "New"; }},
      {.image = photoPath("coffee.png"), .label = "Cutout", .onTap = [&] { taps << "Cutout"; }},
      {.label = "Text", .onTap = [&] { taps << "Text"; }},
      {.icon = kRemove, .label = "Four", .onTap = [&] { taps << "Four"; }},
  };
  SquareButtonList strip(items);
  ASSERT_EQ(strip.buttons().size(), 4u);
  for (const SqBtnData& d : strip.buttons()) {
    EXPECT_EQ(d.width, 110);
    EXPECT_EQ(d.height, 110);
    EXPECT_EQ(d.leftMargin, 10);
    EXPECT_EQ(d.iconSize, 42);
    EXPECT_EQ(d.labelStyle.pixelSize, 16);
    EXPECT_EQ(d.labelStyle.weight, QFont::DemiBold);
  }
  EXPECT_EQ(strip.height(), 110);
  // The view is wider than its 110 button by the left margin of 10.
  EXPECT_EQ(strip.views()[0]->size(), QSize(120, 110));

  SquareButtonGrid grid(items);
  // The grid's height follows from its width, so it is asked for before resizing.
  grid.resize(500, grid.heightForWidth(500));
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // 480 across inside the margins: three columns, two rows
  EXPECT_EQ(grid.heightForWidth(500), 10 + 150 + 10 + 150 + 10);
  // Each column gets (480 - 2 × 10) / 3 = 153.3, cut to 153 in whole pixels. The fourth button
  // starts the second row at 10 + 150 + 10 = 170.
  EXPECT_EQ(grid.buttons()[0]->geometry(), QRect(10, 10, 153, 150));
  EXPECT_EQ(grid.buttons()[3]->geometry().top(), 170);
  // The strip's margin of 10 isn't carried over, since the grid's own layout makes the gaps.
  for (SquareButton* b : grid.buttons()) EXPECT_EQ(b->data().leftMargin, 0);

  SquareButton* icon = grid.buttons()[0];
  SquareButton* picture = grid.buttons()[1];
  SquareButton* text = grid.buttons()[2];
  // The icon and picture squares react at (20, 20), the text one reacts on its label and not
  // there, so five clicks leave four taps.
  QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 20));                           // on the picture
  QTest::mouseClick(picture, Qt::LeftButton, {}, picture->labelRect().center().toPoint());  // on its strip
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(20, 20));                              // not on the label
  QTest::mouseClick(text, Qt::LeftButton, {}, text->labelRect().center().toPoint());
  EXPECT_EQ(taps, (QStringList{"New", "Cutout", "Cutout", "Text"}));
}
