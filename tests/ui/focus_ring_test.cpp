#include "ui/common/focus_ring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <map>

#include "focus_mark.h"
#include "test_support.h"
#include "ui/common/app_theme.h"
#include "ui/common/round_button.h"
#include "ui/common/square_button.h"

namespace {

// Whether the view shows the ring's colour somewhere on its edge.
bool ringOnEdge(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor ring = AppTheme::colors().primary;
  for (int x = 0; x < img.width(); ++x) {
    for (int y : {1, img.height() / 2, img.height() - 2}) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - ring.red()) < 40 && std::abs(c.green() - ring.green()) < 40 &&
          std::abs(c.blue() - ring.blue()) < 40)
        return true;
    }
  }
  return false;
}

// Keys go where the focus is, as the keyboard sends them.
void key(QWidget* window, Qt::Key k) {
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused ? focused : window, k);
}

bool shownActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

}  // namespace

// A clicked tile keeps no invisible focus for Space; Tab shows where the focus is and Space acts there only.
TEST(FocusRingTest, SpaceActsOnlyOnTheControlTheRingShows) {
  AppTheme::apply(*qApp);
  QWidget window;
  // the controls stand in a scrolling page, as on the home page: Tab goes to them, not to the page's frame
  auto* column = new QVBoxLayout(&window);
  auto* page = new QScrollArea;
  page->setWidgetResizable(true);
  column->addWidget(page);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  int tiles = 0, rounds = 0;
  // a tile with a margin of its own beside its face, as the home page's tiles have
  auto* tile = new SquareButton({.icon = IconGlyph::material("tune"),
                                 .label = "Grey background",
                                 .width = 120,
                                 .height = 120,
                                 .leftMargin = 10,
                                 .onTap = [&] { ++tiles; }});
  auto* round = new RoundButton(
      {.text = "Next", .onPressed = [&] { ++rounds; }, .backgroundColor = Qt::white, .foregroundColor = Qt::black});
  row->addWidget(tile);
  row->addWidget(round);
  page->setWidget(content);
  window.resize(400, 200);
  ASSERT_TRUE(shownActive(window));

  QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
  ASSERT_EQ(tiles, 1);
  EXPECT_FALSE(tile->hasFocus());
  EXPECT_EQ(FocusRing::current(), nullptr);
  key(&window, Qt::Key_Space);
  EXPECT_EQ(tiles, 1) << "Space pressed a tile that shows no focus";

  key(&window, Qt::Key_Tab);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused == tile || focused == round);
  ASSERT_NE(FocusRing::current(), nullptr);
  EXPECT_EQ(FocusRing::current()->parentWidget(), focused);
  // around what the control draws
  EXPECT_EQ(FocusRing::current()->geometry(), focused == tile ? tile->face().toAlignedRect() : focused->rect());
  EXPECT_TRUE(ringOnEdge(focused));
  const int tilesBefore = tiles, roundsBefore = rounds;
  key(&window, Qt::Key_Space);
  EXPECT_EQ(tiles - tilesBefore, focused == tile ? 1 : 0);
  EXPECT_EQ(rounds - roundsBefore, focused == round ? 1 : 0);

  // every stop of Tab is a control, and the ring goes with the focus
  for (int i = 0; i < 4; ++i) {
    key(&window, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_TRUE(now == tile || now == round) << "Tab stopped on " << (now ? now->metaObject()->className() : "none");
    ASSERT_NE(FocusRing::current(), nullptr);
    EXPECT_EQ(FocusRing::current()->parentWidget(), now);
  }
  // and away when the control is hidden
  QWidget* last = QApplication::focusWidget();
  last->hide();
  QCoreApplication::processEvents();
  if (FocusRing::current()) {
    EXPECT_NE(FocusRing::current()->parentWidget(), last);
  }
}

// A focused button that goes away (a deleted layer's buttons) hands the focus to no other control: Space then
// presses nothing the user did not choose.
TEST(FocusRingTest, AHiddenControlHandsTheFocusToNoOtherControl) {
  AppTheme::apply(*qApp);
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  int nexts = 0;
  auto* gone = new RoundButton({.text = "Delete", .onPressed = [] {}});
  auto* next = new RoundButton({.text = "Next", .onPressed = [&] { ++nexts; }});
  row->addWidget(gone);
  row->addWidget(next);
  ASSERT_TRUE(shownActive(window));
  key(&window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), gone);
  ASSERT_NE(FocusRing::current(), nullptr);

  // a click elsewhere removes the focused button
  auto* remover = new RoundButton({.text = "Remove", .onPressed = [&] { gone->hide(); }});
  row->addWidget(remover);
  remover->show();
  QTest::mouseClick(remover, Qt::LeftButton, {}, remover->rect().center());
  QCoreApplication::processEvents();
  EXPECT_FALSE(next->hasFocus());
  EXPECT_FALSE(remover->hasFocus());
  EXPECT_EQ(FocusRing::current(), nullptr);
  key(&window, Qt::Key_Space);
  EXPECT_EQ(nexts, 0) << "Space pressed the button the focus was handed to";
  // Tab still goes on from there
  key(&window, Qt::Key_Tab);
  EXPECT_NE(FocusRing::current(), nullptr);
}

// Leaving a page that held the focus hands it to the next page's first control; after a click nobody chose it.
TEST(FocusRingTest, APageOpenedByAClickLeavesItsControlsUnfocused) {
  AppTheme::apply(*qApp);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* pages = new QStackedWidget;
  column->addWidget(pages);
  int backs = 0;
  auto* open = new RoundButton({.text = "Open", .onPressed = [&] { pages->setCurrentIndex(1); }});
  auto* back = new RoundButton({.text = "Back", .onPressed = [&] { ++backs; }});
  pages->addWidget(open);
  pages->addWidget(back);
  ASSERT_TRUE(shownActive(window));
  key(&window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), open);

  QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
  ASSERT_EQ(pages->currentIndex(), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(back->hasFocus());
  EXPECT_EQ(FocusRing::current(), nullptr);
  key(&window, Qt::Key_Space);
  EXPECT_EQ(backs, 0) << "Space pressed a control of the new page";
}

// Enter presses the focused button of every kind, as Space does; with no button focused it presses none.
TEST(FocusRingTest, EnterPressesTheFocusedButton) {
  AppTheme::apply(*qApp);
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  std::map<QString, int> pressed;
  auto* round = new RoundButton({.text = "Round", .onPressed = [&] { ++pressed["round"]; }});
  auto* tile =
      new SquareButton({.icon = IconGlyph::material("tune"), .label = "Tile", .onTap = [&] { ++pressed["tile"]; }});
  auto* tool = new QToolButton;
  tool->setText("Tool");
  QObject::connect(tool, &QToolButton::clicked, [&] { ++pressed["tool"]; });
  for (QWidget* w : std::initializer_list<QWidget*>{round, tile, tool}) row->addWidget(w);
  ASSERT_TRUE(shownActive(window));
  key(&window, Qt::Key_Return);
  EXPECT_TRUE(pressed.empty());
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{round, tile, tool}) {
      b->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(b->hasFocus());
      std::map<QString, int> before = pressed;
      key(&window, enter);
      int presses = 0;
      for (const auto& [name, n] : pressed) presses += n - before[name];
      EXPECT_EQ(presses, 1) << b->text().toStdString();
    }
  }
  EXPECT_EQ(pressed["round"], 2);
  EXPECT_EQ(pressed["tile"], 2);
  EXPECT_EQ(pressed["tool"], 2);
  // a disabled button takes no press
  tool->setEnabled(false);
  round->setFocus(Qt::TabFocusReason);
  key(&window, Qt::Key_Return);
  EXPECT_EQ(pressed["round"], 3);
  EXPECT_EQ(pressed["tool"], 2);
}

// On a button filled with the ring's own colour (the batch page's "Select Directory" and "Setting") the ring still
// shows on every side, as on a light button.
TEST(FocusRingTest, TheRingShowsOnAFilledButtonAndOnALightOne) {
  AppTheme::apply(*qApp);
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* filled = new RoundButton({.text = "Select Directory", .onPressed = [] {}, .radius = 4});
  auto* light =
      new RoundButton({.text = "Next", .onPressed = [] {}, .backgroundColor = Qt::white, .foregroundColor = Qt::black});
  auto* after = new QToolButton;
  after->setText("After");
  for (QWidget* w : std::initializer_list<QWidget*>{filled, light, after}) row->addWidget(w);
  window.resize(480, 120);
  ASSERT_TRUE(shownActive(window));
  // as each shows with the focus nowhere
  const std::map<RoundButton*, QImage> plain{{filled, shown(filled)}, {light, shown(light)}};
  for (RoundButton* b : {filled, light}) {
    SCOPED_TRACE(b->text().toStdString());
    // Tab walks to it as the keyboard would
    for (int i = 0; i < 4 && !b->hasFocus(); ++i) key(&window, Qt::Key_Tab);
    ASSERT_TRUE(b->hasFocus());
    ASSERT_NE(FocusRing::current(), nullptr);
    EXPECT_GE(weakestSideContrast(shown(b), plain.at(b)), 3.0);
    key(&window, Qt::Key_Tab);
    ASSERT_FALSE(b->hasFocus());
  }
}
