// The editor's bars as a user sees them at the window sizes people use.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include "editor_env.h"
#include "editor_page.h"
#include "texts/s.h"
#include "ui/common/custom_paint_button.h"

namespace {

std::vector<BottomBarIconButton*> operationButtons(PageWindow& w) {
  std::vector<BottomBarIconButton*> out;
  auto* list = findTyped<BottomButtonBar>(w.bar()->box());
  if (!list) return out;
  for (QWidget* v : list->entryViews()) {
    if (auto* b = dynamic_cast<BottomBarIconButton*>(v)) out.push_back(b);
  }
  return out;
}

// Turns the wheel over a widget until `done` holds or nothing moves any more.
void wheelUntil(QWidget* target, QScrollBar* bar, int delta) {
  for (int i = 0; i < 200; ++i) {
    const int before = bar->value();
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    if (bar->value() == before) return;
  }
}

}  // namespace

class EditorLayoutTest : public EditorEnv {};

// Wide: the buttons stand in the middle of the bar. Narrow: every title is whole, and the last button can be
// scrolled fully into view.
TEST_F(EditorLayoutTest, OperationButtonsAreCentredAndTheirTitlesWhole) {
  for (const QSize size : {QSize(1920, 1000), QSize(1000, 760), QSize(640, 480)}) {
    const std::string when = std::to_string(size.width()) + "x" + std::to_string(size.height());
    projectWith({QColor(90, 160, 60)});
    PageWindow w(size);
    drainEvents();
    auto* list = findTyped<BottomButtonBar>(w.bar()->box());
    ASSERT_NE(list, nullptr);
    const auto buttons = operationButtons(w);
    ASSERT_EQ(buttons.size(), 10u) << when;
    for (BottomBarIconButton* b : buttons) {
      QLabel* label = b->labelView();
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      EXPECT_GE(label->width(), needed) << when << " " << label->text().toStdString();
      EXPECT_TRUE(QRect(QPoint(0, 0), b->size()).contains(label->geometry())) << when;
    }
    QWidget* viewport = list->viewport();
    const QRect first(buttons.front()->mapTo(viewport, QPoint(0, 0)), buttons.front()->size());
    const QRect last(buttons.back()->mapTo(viewport, QPoint(0, 0)), buttons.back()->size());
    const int contentWidth = last.right() - first.left();
    // from 640 pixels up the labels shrink until the whole row fits
    EXPECT_LT(contentWidth, viewport->width()) << when;
    if (contentWidth < viewport->width()) {
      EXPECT_NEAR(first.left(), viewport->width() - 1 - last.right(), 2) << when;
    } else {
      // dragged to its end, the last button stands inside the bar
      const QPoint from = viewport->rect().center();
      QTest::mousePress(viewport, Qt::LeftButton, {}, from);
      for (int s = 1; s <= 40; ++s) QTest::mouseMove(viewport, from - QPoint(40 * s, 0));
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, from - QPoint(1600, 0));
      const QRect end(buttons.back()->mapTo(viewport, QPoint(0, 0)), buttons.back()->size());
      EXPECT_LE(end.right(), viewport->width() - 1) << when;
      EXPECT_GE(end.left(), 0) << when;
    }
    setOpenProject(nullptr);
  }
}

// Scrolled to its end, the filter strip shows its last tile whole.
TEST_F(EditorLayoutTest, TheFilterStripShowsItsLastTileWhole) {
  for (const QSize size : {QSize(1000, 760), QSize(640, 480)}) {
    const std::string when = std::to_string(size.width());
    auto project = projectWith({QColor(90, 160, 60)});
    PageWindow w(size);
    PageWindow::click(w.operationButton(S::current().Filter));
    ASSERT_TRUE(project->isInLayerOpt());
    auto* strip = findTyped<CustomPaintButtonListView>(w.bar()->box());
    ASSERT_NE(strip, nullptr);
    drainEvents();
    wheelUntil(strip->viewport(), strip->horizontalScrollBar(), -120);
    const int n = strip->lastVisibleTile();
    const QRect last = strip->tileRect(n);
    const QRect shown(strip->viewport()->mapTo(&w.window, QPoint(0, 0)), strip->viewport()->size());
    EXPECT_EQ(strip->horizontalScrollBar()->value(), strip->horizontalScrollBar()->maximum()) << when;
    EXPECT_LT(last.right(), strip->viewport()->width() - 1) << when;
    EXPECT_TRUE(shown.contains(QRect(strip->viewport()->mapTo(&w.window, last.topLeft()), last.size())))
        << when << ": tile " << n << " at " << last.left() << ".." << last.right() << " in "
        << strip->viewport()->width() << ", window " << w.window.width();
    project->setLayerOpt(nullptr);
    setOpenProject(nullptr);
  }
}
