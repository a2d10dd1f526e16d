#include "ui/common/reorderable_list.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "manual_clock.h"
#include "test_support.h"
#include "threads/completion.h"
#include "ui/common/drag_sort_delayed_start_listener.h"
#include "ui/common/drag_sort_list_view.h"
#include "wait_until.h"

namespace {

constexpr int kH = 50;

// An item of fixed height that paints one colour.
class Box : public QWidget {
 public:
  explicit Box(QString name) { setObjectName(std::move(name)); }
  QSize sizeHint() const override { return QSize(54, kH); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(QPalette::Window)); }
};

struct Report {
  std::vector<std::pair<int, int>> reorders;
  std::vector<std::pair<int, std::optional<int>>> ends;
  std::vector<int> starts;
  QStringList order;  // reorders and ends, in the order they came
};

// A window holding a list of `n` boxes, each in a start listener.
class ListFixture {
 public:
  ListFixture(int n, bool delayed, Report& report) {
    window.resize(200, 600);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(20, 20, 20, 20);
    DragSortCallbacks callbacks;
    callbacks.onReorder = [&report](int a, int b) {
      report.reorders.emplace_back(a, b);
      report.order << QString("reorder %1 %2").arg(a).arg(b);
    };
    callbacks.onDragEnd = [&report](int d, std::optional<int> t, QPointF) -> QCoro::Task<DragItemEndActions> {
      report.ends.emplace_back(d, t);
      report.order << QString("end %1").arg(d);
      co_return DragItemEndActions::continueAnimation;
    };
    callbacks.onReorderStart = [&report](int d) { report.starts.push_back(d); };
    view = new DragSortListView(callbacks);
    view->list()->setClock(clock);
    l->addWidget(view);
    l->addStretch(1);
    setItems(n, delayed);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void setItems(int n, bool delayed) {
    std::vector<QWidget*> children;
    boxes.clear();
    for (int i = 0; i < n; ++i) {
      auto* box = new Box(QString("box%1").arg(i));
      boxes.push_back(box);
      children.push_back(delayed ? static_cast<QWidget*>(new DragSortDelayedStartListener(box, i))
                                 : static_cast<QWidget*>(new DragSortStartListener(box, i)));
    }
    view->setChildren(children);
  }

  DragSortList* list() const { return view->list(); }
  // The centre of item i in window coordinates, as laid out before any drag.
  QPoint centre(int i) const { return boxes[size_t(i)]->mapTo(&window, boxes[size_t(i)]->rect().center()); }

  // Presses item i (and holds it past the long press when asked).
  void press(int i, bool hold = false) {
    start = centre(i);
    dy = 0;
    QTest::mousePress(boxes[size_t(i)], Qt::LeftButton, {}, boxes[size_t(i)]->rect().center());
    if (hold) clock->advance(DragSortList::kLongPressMs);
  }
  // Moves the held pointer to `target` pixels below where it was pressed, in small steps.
  void moveTo(int target) {
    const int steps = std::max(1, std::abs(target - dy) / 5);
    for (int s = 1; s <= steps; ++s) QTest::mouseMove(&window, start + QPoint(0, dy + (target - dy) * s / steps));
    dy = target;
  }
  void release() { QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(0, dy)); }
  bool idle() const { return !list()->isDragging() && !list()->isWaiting(); }

  QWidget window;
  // the long press's time
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  DragSortListView* view = nullptr;
  std::vector<Box*> boxes;
  QPoint start;
  int dy = 0;
};

}  // namespace

TEST(DragSortListTest, MergeTargetAndGapFollowTheFloatingCopy) {
  Report report;
  ListFixture f(4, false, report);
  DragSortList* list = f.list();
  // the gap follows the item's trailing edge: the pointer moves the copy by dy
  struct Step {
    int dy;
    std::optional<int> merge;
    int insert;
  };
  const Step steps[] = {
      {kH / 4, std::nullopt, 0},       // not yet past the middle of item 1
      {kH * 3 / 4, 1, 0},              // trailing edge in the lower half of item 1
      {kH + kH / 5, std::nullopt, 2},  // past the end of item 1: the gap moves below it
      {kH * 7 / 4, 2, 2},              // item 2 is the target, the gap stays below item 1
  };
  f.press(0);
  for (const Step& s : steps) {
    f.moveTo(s.dy);
    ASSERT_TRUE(list->isDragging());
    EXPECT_EQ(list->mergeTarget(), s.merge) << "dy " << s.dy;
    EXPECT_EQ(list->insertIndex(), s.insert) << "dy " << s.dy;
  }
  EXPECT_EQ(report.starts, std::vector<int>{0});
  // the target grows to 1.2 times its size
  ASSERT_TRUE(waitUntil([&] { return list->highlight(2) > 0.99; }));
  const QRectF r = list->itemDrawRect(2);
  EXPECT_NEAR(r.height(), kH * 1.2, 0.5);
  EXPECT_EQ(list->highlight(1), 0.0);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  ASSERT_EQ(report.ends.size(), 1u);
  EXPECT_EQ(report.ends[0], (std::pair<int, std::optional<int>>(0, 2)));
  // the gap had moved: one reorder, after the end callback
  EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(report.order, (QStringList{"end 0", "reorder 0 2"}));
}

TEST(DragSortListTest, ReleaseWithoutMergeTargetReportsNone) {
  Report report;
  ListFixture f(3, false, report);
  // first a drag that ends on a target
  f.press(0);
  f.moveTo(kH * 3 / 4);
  ASSERT_EQ(f.list()->mergeTarget(), std::optional<int>(1));
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  // then one that ends between items, and a press that never moves past the slop
  f.press(1);
  f.moveTo(-kH / 4);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  f.press(2);
  f.moveTo(3);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  using End = std::pair<int, std::optional<int>>;
  EXPECT_EQ(report.ends, (std::vector<End>{{0, 1}, {1, std::nullopt}}));
  // the gap never moved: nothing was reordered, and the highlight ran back
  EXPECT_TRUE(report.reorders.empty());
  ASSERT_TRUE(waitUntil([&] { return f.list()->highlight(1) == 0.0; }));
}

TEST(DragSortListTest, MovesToTheEndReportTheCountAsNewIndex) {
  const int n = 4;
  struct Case {
    int from;
    int dy;
    std::pair<int, int> reported;
  };
  // far past the last item; the pointer stays inside the window
  const Case cases[] = {{0, kH * n, {0, n}}, {n - 2, kH * 2, {n - 2, n}}, {3, -kH * 3 - kH / 2, {3, 0}}};
  for (const Case& c : cases) {
    Report report;
    ListFixture f(n, false, report);
    f.press(c.from);
    f.moveTo(c.dy);
    f.release();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{c.reported})) << "from " << c.from;
    ASSERT_EQ(report.ends.size(), 1u);
    EXPECT_EQ(report.ends[0].second, std::nullopt);
  }
}

TEST(DragSortListTest, EndCallbackHoldsTheDropUntilItAnswers) {
  Report report;
  ListFixture f(3, false, report);
  // an owner that decides later
  std::optional<Completion<DragItemEndActions>> answer;
  answer.emplace();
  DragSortCallbacks callbacks;
  callbacks.onReorder = [&report](int a, int b) { report.reorders.emplace_back(a, b); };
  bool asked = false;
  callbacks.onDragEnd = [&](int, std::optional<int>, QPointF) -> QCoro::Task<DragItemEndActions> {
    asked = true;
    auto a = *answer;
    co_return co_await a;
  };
  f.list()->setCallbacks(callbacks);
  f.press(0);
  f.moveTo(kH + kH / 2);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return asked; }));
  QCoreApplication::processEvents();
  // still waiting, the copy parked where it was released
  EXPECT_TRUE(f.list()->isDragging());
  EXPECT_NE(f.list()->floatingCopy(), nullptr);
  EXPECT_TRUE(report.reorders.empty());
  answer->complete(DragItemEndActions::continueAnimation);
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(f.list()->floatingCopy(), nullptr);
}

TEST(DragSortListTest, ChangingTheItemCountCancelsTheDrag) {
  Report report;
  ListFixture f(3, false, report);
  f.press(0);
  f.moveTo(kH * 2);
  ASSERT_TRUE(f.list()->isDragging());
  f.setItems(2, false);
  EXPECT_FALSE(f.list()->isDragging());
  f.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.idle());
  EXPECT_EQ(f.list()->floatingCopy(), nullptr);
  EXPECT_TRUE(report.ends.empty());
  EXPECT_TRUE(report.reorders.empty());
  EXPECT_EQ(f.list()->count(), 2);
}

// A finger must hold the item before it drags (a plain swipe scrolls); a mouse drags as soon as it moves.
TEST(DragSortListTest, DelayedListenerWaitsForALongPressOnlyWithAFinger) {
  Report report;
  ListFixture f(3, true, report);
  QPointingDevice* finger = QTest::createTouchDevice();
  // a finger moved at once: no drag, the press stays the item's
  QTest::touchEvent(&f.window, finger).press(0, f.centre(0));
  for (int dy = 5; dy <= kH; dy += 5) QTest::touchEvent(&f.window, finger).move(0, f.centre(0) + QPoint(0, dy));
  EXPECT_FALSE(f.list()->isDragging());
  QTest::touchEvent(&f.window, finger).release(0, f.centre(0) + QPoint(0, kH));
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  // a finger held first: the drag starts and follows
  QTest::touchEvent(&f.window, finger).press(0, f.centre(0));
  f.clock->advance(DragSortList::kLongPressMs - 1);
  EXPECT_FALSE(f.list()->isDragging());
  f.clock->advance(1);
  EXPECT_TRUE(f.list()->isDragging());
  QTest::touchEvent(&f.window, finger).release(0, f.centre(0));
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  EXPECT_TRUE(report.reorders.empty());

  // a mouse moved a few pixels at once: the drag runs
  f.press(0);
  f.moveTo(12);
  EXPECT_TRUE(f.list()->isDragging());
  f.moveTo(kH + kH / 5);
  EXPECT_EQ(f.list()->insertIndex(), 2);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{{0, 2}}));
  // a mouse click without movement stays a click
  f.press(1);
  EXPECT_FALSE(f.list()->isDragging());
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  // held and let go without moving, right after a drag that ended on a target: no target
  f.press(0, true);
  f.moveTo(kH * 3 / 4);
  ASSERT_EQ(f.list()->mergeTarget(), std::optional<int>(1));
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  f.press(1, true);
  ASSERT_TRUE(f.list()->isDragging());
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
  ASSERT_EQ(report.ends.size(), 4u);
  EXPECT_EQ(report.ends.back(), (std::pair<int, std::optional<int>>(1, std::nullopt)));
  EXPECT_EQ(report.reorders.size(), 1u);
}

TEST(DragSortListTest, KeyboardMovesAndBadStarts) {
  Report report;
  ListFixture f(4, false, report);
  QWidget* second = f.list()->item(1);
  second->setFocusPolicy(Qt::StrongFocus);
  second->setFocus();
  ASSERT_TRUE(waitUntil([&] { return second->hasFocus(); }));
  struct Case {
    Qt::Key key;
    std::pair<int, int> reported;
  };
  const Case cases[] = {{Qt::Key_Down, {1, 3}}, {Qt::Key_Up, {1, 0}}, {Qt::Key_Home, {1, 0}}, {Qt::Key_End, {1, 4}}};
  for (const Case& c : cases) {
    report.reorders.clear();
    QTest::keyClick(second, c.key, Qt::AltModifier);
    EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{c.reported})) << c.key;
  }
  // the first item cannot move up
  report.reorders.clear();
  QWidget* first = f.list()->item(0);
  first->setFocusPolicy(Qt::StrongFocus);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Up, Qt::AltModifier);
  EXPECT_TRUE(report.reorders.empty());

  try {
    f.list()->startItemDragReorder(7, QPointF(), DragSortList::StartMode::onMove);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Attempting to start a drag on a non-visible item");
  }
  EXPECT_THROW(f.view->setChildren({nullptr}), std::invalid_argument);
}

// Ten thousand rows in a short view: only the rows in view and a margin have views, scrolling gives the views
// of the rows that left to the rows that came, and a drag and a keyboard move far down report the right rows.
TEST(DragSortListTest, RowsAreBuiltInViewAndReusedWhileScrolling) {
  constexpr int n = 10000;
  Report report;
  QWidget window;
  window.resize(200, 400);
  auto* l = new QVBoxLayout(&window);
  l->setContentsMargins(0, 0, 0, 0);
  DragSortCallbacks callbacks;
  callbacks.onReorder = [&report](int a, int b) { report.reorders.emplace_back(a, b); };
  auto* view = new DragSortListView(callbacks);
  l->addWidget(view);
  int made = 0;
  DragSortRows rows;
  rows.count = n;
  rows.width = 54;
  rows.extent = [](int) { return kH; };
  rows.build = [&made](int i, QWidget* reused) -> QWidget* {
    if (auto* listener = dynamic_cast<DragSortStartListener*>(reused)) {
      listener->setIndex(i);
      listener->child()->setObjectName(QString("box%1").arg(i));
      return listener;
    }
    ++made;
    return new DragSortStartListener(new Box(QString("box%1").arg(i)), i);
  };
  view->setRows(rows);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  DragSortList* list = view->list();
  EXPECT_EQ(list->count(), n);
  // as tall as its rows: the view scrolls instead of clipping them
  EXPECT_EQ(list->height(), n * kH);
  const std::vector<int> first = list->builtRows();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 0);
  EXPECT_LE(first.size(), size_t(400 / kH + 2 * DragSortList::kMarginRows + 1));
  EXPECT_EQ(list->item(n - 1), nullptr);
  const int madeInView = made;

  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->maximum());
  QWidget* last = list->item(n - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(list->item(0), nullptr);
  EXPECT_EQ(made, madeInView);
  EXPECT_EQ(last->geometry(), QRect((list->width() - 54) / 2, (n - 1) * kH, 54, kH));
  EXPECT_EQ(static_cast<DragSortStartListener*>(last)->child()->objectName(), QString("box%1").arg(n - 1));

  // the last row dragged above the one before it
  QWidget* box = static_cast<DragSortStartListener*>(last)->child();
  const QPoint start = box->mapTo(&window, box->rect().center());
  QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
  const int dy = -(kH + kH / 5);
  for (int s = 1; s <= 12; ++s) QTest::mouseMove(&window, start + QPoint(0, dy * s / 12));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(0, dy));
  ASSERT_TRUE(waitUntil([&] { return !list->isDragging(); }));
  EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{{n - 1, n - 2}}));

  // a reused view moves the row it shows now
  report.reorders.clear();
  QWidget* row = list->item(n - 3);
  ASSERT_NE(row, nullptr);
  row->setFocusPolicy(Qt::StrongFocus);
  row->setFocus();
  ASSERT_TRUE(waitUntil([&] { return row->hasFocus(); }));
  QTest::keyClick(row, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(report.reorders, (std::vector<std::pair<int, int>>{{n - 3, n - 1}}));
}
