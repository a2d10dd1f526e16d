/*
 * These tests drive round buttons with synthetic mouse events and judge them by counted callbacks,
 * reported colours and grabbed pixels. Two helpers read the grabs: one looks for an exact opaque
 * colour, the other measures how wide the label is drawn. Long presses are timed by a manual clock
 * handed to the button, so no test waits in real time. Except for the expanded row, the buttons
 * are never shown, so each is given a size before it is clicked or grabbed.
 */
#include "ui/common/round_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include "manual_clock.h"
#include "qt_print.h"
#include "ui/common/app_theme.h"
#include "ui/common/expanded_round_button.h"

namespace {
// The match is exact on red, green and blue and demands full opacity, so a blended edge pixel does
// not count as the colour.
bool hasColor(const QImage& img, QRgb rgb) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF) && qAlpha(img.pixel(x, y)) == 255) return true;
  return false;
}
// The first and last columns where the label is drawn, over the middle rows of the fill.
std::pair<int, int> labelSpan(RoundButton& b) {
  // A format without alpha makes each pixel directly comparable with the fill colour.
  const QImage img = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor fill = b.fillColor();
  // Both stay -1 when no column differs from the fill, which callers must check before using the
  // width.
  int first = -1, last = -1;
  // inside the fill's rounded frame
  for (int x = 4; x < img.width() - 4; ++x) {
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y) {
      const QColor c = img.pixelColor(x, y);
      // The three channel differences are added. On a fill of (100, 100, 100) a pixel of (120,
      // 120, 120) sums to 60 and still counts as fill, while (121, 120, 120) sums to 61 and counts
      // as label.
      if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) > 60) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}
}  // namespace

TEST(RoundButtonTest, PressesAndColoursFollowItsActions) {
  struct Case {
    const char* name;
    bool withPress;
    std::optional<QColor> bg;
    QColor expectFill;
    QColor expectLabel;
  };
  const AppColorScheme& c = AppTheme::colors();
  const Case cases[] = {
      {"defaults", true, {}, c.primary, c.background},
      {"own fill", true, QColor(Qt::red), QColor(Qt::red), c.background},
      {"disabled", false, QColor(Qt::red), QColor::fromRgba(0xFFECDCFF), QColor::fromRgba(0xFFC0C0C0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int presses = 0;
    RoundButtonData d{.text = "Save", .backgroundColor = k.bg};
    // Without this callback the button is the disabled case: it must ignore its own red background
    // and the click below.
    if (k.withPress) d.onPressed = [&] { ++presses; };
    RoundButton b(d);
    b.resize(b.sizeHint());
    EXPECT_EQ(b.fillColor(), k.expectFill);
    EXPECT_EQ(b.labelColor(), k.expectLabel);
    EXPECT_TRUE(hasColor(b.grab().toImage(), k.expectFill.rgb()));
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(presses, k.withPress ? 1 : 0);
  }
}

TEST(RoundButtonTest, LongPressRunsOnlyTheLongPressAction) {
  int presses = 0, longPresses = 0;
  RoundButton b({.text = "Hold", .onPressed = [&] { ++presses; }, .onLongPress = [&] { ++longPresses; }});
  auto clock = std::make_shared<ManualClock>();
  b.setClock(clock);
  b.resize(b.sizeHint());
  QTest::mousePress(&b, Qt::LeftButton);
  // One millisecond short of the limit, so the next advance(1) lands exactly on it while the
  // button is still held.
  clock->advance(RoundButton::kLongPressMs - 1);
  EXPECT_EQ(longPresses, 0);
  clock->advance(1);
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(longPresses, 1);
  EXPECT_EQ(presses, 0);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(longPresses, 1);
  // a press released before its time: the long press that falls due later does nothing
  QTest::mousePress(&b, Qt::LeftButton);
  // The two advances together reach the first press's deadline, but the second press has been held
  // for only about half the time. A timer left over from the first press would therefore show up
  // as a second long press.
  clock->advance(RoundButton::kLongPressMs / 2);
  QTest::mouseRelease(&b, Qt::LeftButton);
  QTest::mousePress(&b, Qt::LeftButton);
  clock->advance(RoundButton::kLongPressMs / 2 + 1);
  EXPECT_EQ(longPresses, 1);
  QTest::mouseRelease(&b, Qt::LeftButton);
  // One click plus the two short presses make three; the long press added none.
  EXPECT_EQ(presses, 3);
}

TEST(RoundButtonTest, IconFontWinsOverThePlainIcon) {
  const RoundButtonData both{.text = "Mail",
                             .onPressed = [] {},
                             .icon = IconGlyph::material("add"),
                             .iconFont = IconFontData{IconNames::email, "#00FF00", 24}};
  RoundButtonData onlyGlyph = both;
  onlyGlyph.iconFont.reset();
  RoundButtonData onlyFont = both;
  onlyFont.icon.reset();
  RoundButton a(both), g(onlyGlyph), f(onlyFont);
  for (RoundButton* b : {&a, &g, &f}) b->resize(b->sizeHint());
  EXPECT_TRUE(hasColor(a.grab().toImage(), 0x00FF00));
  EXPECT_FALSE(hasColor(g.grab().toImage(), 0x00FF00));
  // the same picture as with the icon-set icon alone
  EXPECT_EQ(a.grab().toImage(), f.grab().toImage());
}

TEST(RoundButtonTest, ExpandedFillsItsRowLessMargins) {
  int presses = 0;
  ExpandedRoundButton row("Go", [&] { ++presses; });
  row.resize(300, 60);
  row.show();
  QCoreApplication::processEvents();
  // Of the 300 pixels, 10 go to the margin on each side.
  EXPECT_EQ(row.button()->width(), 280);
  EXPECT_EQ(row.button()->x(), 10);
  EXPECT_EQ(row.button()->fillColor(), AppTheme::colors().primary);
  QTest::mouseClick(row.button(), Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

// At its size hint a button draws its whole label, as it does with room to spare.
TEST(RoundButtonTest, SizeHintHoldsTheWholeLabel) {
  const QString labels[] = {"Setting", "Select Directory", "add pictures", QString::fromUtf8("选择目录")};
  for (const QString& label : labels) {
    for (const bool withIcon : {false, true}) {
      SCOPED_TRACE(label.toStdString() + (withIcon ? " with icon" : ""));
      RoundButtonData d{.text = label, .onPressed = [] {}, .radius = 4};
      if (withIcon) d.icon = IconGlyph::material(QStringLiteral("folder"));
      RoundButton fitted(d), roomy(d);
      fitted.resize(fitted.sizeHint());
      roomy.resize(fitted.sizeHint().width() + 120, fitted.sizeHint().height());
      const auto [f0, f1] = labelSpan(fitted);
      const auto [r0, r1] = labelSpan(roomy);
      // Two blank buttons would both give -1 and -1, and their equal widths of 0 would pass the
      // comparison below.
      ASSERT_GE(f0, 0);
      // Widths are compared rather than positions, because the label may start elsewhere in the
      // wider button.
      EXPECT_EQ(f1 - f0, r1 - r0);
    }
  }
}
