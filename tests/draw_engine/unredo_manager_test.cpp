/*
 * Drives an undo history through its public calls and checks what it reports: the current index,
 * the record names, the busy state and two shared flags telling whether undo and redo are
 * possible. Steps either write to a trace, which proves order, or wait on a gate, which freezes an
 * undo midway so that the test can act while it is pending. A task from undo or redo is run to its
 * end by runTask, whose result tells whether the step was carried out. Wheel bursts run on a
 * hand-advanced clock, so their timing is exact.
 */
#include "draw_engine/unredo_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <coroutine>
#include <stdexcept>

#include "manual_clock.h"
#include "qt_print.h"
#include "test_support.h"
#include "threads/completion.h"

namespace {

// An action that stays suspended until the test opens it.
struct Gate {
  bool open = false;
  std::coroutine_handle<> waiter;
  // Opening comes before resuming, so a coroutine that reaches the gate later passes straight
  // through. The handle is taken out first because the resumed coroutine may run to its end and
  // leave the old handle dangling. There is room for one waiter: a second would overwrite the
  // first, which would then never resume.
  void release() {
    open = true;
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
  auto operator co_await() {
    struct Awaiter {
      Gate* g;
      bool await_ready() const noexcept { return g->open; }
      void await_suspend(std::coroutine_handle<> h) noexcept { g->waiter = h; }
      void await_resume() const noexcept {}
    };
    // The awaiter keeps a bare pointer, so the gate must outlive any coroutine suspended on it.
    return Awaiter{this};
  }
};

QCoro::Task<void> waitGate(Gate* gate) { co_await *gate; }
QCoro::Task<void> noop() { co_return; }
QCoro::Task<void> fail(const char* what) {
  throw std::runtime_error(what);
  // Never reached, but the keyword makes this function a coroutine: the exception is then stored
  // in the task and surfaces when that is awaited, not at the call.
  co_return;
}

struct Fixture {
  // Both flags start true so that a test can see the manager's constructor turn them off. They are
  // declared before the manager because members are initialised in declaration order and it takes
  // them as arguments.
  std::shared_ptr<Notifier<bool>> undoAble = std::make_shared<Notifier<bool>>(true);
  std::shared_ptr<Notifier<bool>> redoAble = std::make_shared<Notifier<bool>>(true);
  UnredoManager manager{undoAble, redoAble};
  QStringList trace;

  // A step that records its undo and redo into the trace.
  void add(const QString& name) {
    manager.addOptByName(
        name,
        [this, name]() -> QCoro::Task<void> {
          trace << "undo " + name;
          co_return;
        },
        [this, name]() -> QCoro::Task<void> {
          trace << "redo " + name;
          co_return;
        });
  }
  QStringList names() const {
    QStringList out;
    for (const OptRecord& r : manager.records()) out << r.name;
    return out;
  }
};

}  // namespace

TEST(UnredoManager, NewManagerClearsTheSharedObservables) {
  Fixture f;
  EXPECT_FALSE(f.undoAble->value());
  EXPECT_FALSE(f.redoAble->value());
  EXPECT_EQ(f.manager.curIndex(), -1);
  EXPECT_FALSE(f.manager.isBusy());
  EXPECT_THROW(UnredoManager(nullptr, f.redoAble), std::logic_error);
}

TEST(UnredoManager, UndoAndRedoWalkTheHistory) {
  Fixture f;
  f.add("a");
  f.add("b");
  EXPECT_EQ(f.names(), QStringList({"a", "b"}));
  EXPECT_EQ(f.manager.curIndex(), 1);
  EXPECT_TRUE(f.undoAble->value());
  EXPECT_FALSE(f.redoAble->value());

  EXPECT_TRUE(runTask(f.manager.undo()));
  EXPECT_EQ(f.manager.curIndex(), 0);
  EXPECT_TRUE(f.undoAble->value());
  // One step is undone and one is still left, so both directions are open.
  EXPECT_TRUE(f.redoAble->value());
  EXPECT_TRUE(runTask(f.manager.undo()));
  EXPECT_FALSE(runTask(f.manager.undo()));  // nothing left: ignored
  EXPECT_FALSE(f.undoAble->value());
  EXPECT_TRUE(runTask(f.manager.redo()));
  EXPECT_TRUE(runTask(f.manager.redo()));
  EXPECT_FALSE(runTask(f.manager.redo()));
  EXPECT_EQ(f.trace, QStringList({"undo b", "undo a", "redo a", "redo b"}));
  EXPECT_EQ(f.manager.curIndex(), 1);
  EXPECT_FALSE(f.manager.isBusy());
}

TEST(UnredoManager, HistoryKeepsAtMostFiftyRecords) {
  struct Case {
    int undos;  // before the new step is added
    int records, curIndex;
    QString first;
  };
  // The history starts as "0" to "49" with index 49. With no undo, the new step would be the 51st,
  // so "0" is dropped. After 39 undos the index is 10: the redo tail goes, 11 records stay and the
  // new one makes 12. After 3 undos, 47 stay and the new one makes 48, so nothing is dropped from
  // the front.
  for (const Case& c : {Case{0, 50, 49, "1"}, Case{39, 12, 11, "0"}, Case{3, 48, 47, "0"}}) {
    Fixture f;
    for (int i = 0; i < 50; ++i) f.add(QString::number(i));
    for (int i = 0; i < c.undos; ++i) runTask(f.manager.undo());
    f.add("new");
    EXPECT_EQ(int(f.manager.records().size()), c.records) << c.undos;
    EXPECT_EQ(f.manager.curIndex(), c.curIndex) << c.undos;
    EXPECT_EQ(f.names().front(), c.first) << c.undos;
    EXPECT_EQ(f.names().back(), "new") << c.undos;
    EXPECT_FALSE(f.redoAble->value()) << c.undos;
  }
}

TEST(UnredoManager, CallbacksRunAroundTheActionInOrder) {
  Fixture f;
  f.manager.setBeforeCallback([&f](const OptRecord& r) -> QCoro::Task<void> {
    f.trace << "before " + r.name;
    co_return;
  });
  f.manager.setAfterCallback([&f](const OptRecord& r) -> QCoro::Task<void> {
    // a callback that really waits: for a turn of the event loop
    Completion<> turned;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turned]() mutable { turned.complete(); }, Qt::QueuedConnection);
    co_await turned;
    f.trace << "after " + r.name;
  });
  f.add("a");
  EXPECT_TRUE(runTask(f.manager.undo()));
  EXPECT_EQ(f.trace, QStringList({"before a", "undo a", "after a"}));
  EXPECT_EQ(f.manager.curIndex(), -1);
  EXPECT_FALSE(f.manager.isBusy());
  runTask(f.manager.redo());
  // The first three entries belong to the undo above.
  EXPECT_EQ(f.trace.mid(3), QStringList({"before a", "redo a", "after a"}));
}

TEST(UnredoManager, StepsOfferedWhileBusyAreRefusedThenAcceptedAgain) {
  Fixture f;
  Gate gate;
  f.manager.addOptByName(
      "slow", [&gate] { return waitGate(&gate); }, noop);
  // The undo runs at once as far as the gate, so the manager is already busy when this call
  // returns.
  auto pending = f.manager.undo();
  EXPECT_TRUE(f.manager.isBusy());
  EXPECT_FALSE(f.undoAble->value());
  EXPECT_FALSE(f.redoAble->value());
  EXPECT_FALSE(f.manager.addOptByName("lost", noop, noop));  // the caller must not make this change
  gate.release();
  EXPECT_TRUE(runTask(std::move(pending)));
  EXPECT_FALSE(f.manager.isBusy());
  EXPECT_TRUE(f.manager.addOptByName("kept", noop, noop));
  EXPECT_EQ(f.names(), QStringList({"kept"}));  // the redo tail went when the step was added
  EXPECT_EQ(f.manager.curIndex(), 0);
}

TEST(UnredoManager, TasksNeverOverlapAndRunInOrder) {
  Fixture f;
  // `first` belongs to step a and `second` to step b; undo walks backwards, so `second` is the one
  // released first.
  Gate first, second;
  QStringList started;
  f.manager.addOptByName(
      "a",
      [&]() -> QCoro::Task<void> {
        started << "undo a";
        co_await first;
      },
      noop);
  f.manager.addOptByName(
      "b",
      [&]() -> QCoro::Task<void> {
        started << "undo b";
        co_await second;
      },
      noop);
  auto u1 = f.manager.undo();
  auto u2 = f.manager.undo();
  EXPECT_EQ(started, QStringList({"undo b"}));
  EXPECT_FALSE(f.manager.isIdle());
  second.release();
  // Releasing b's gate lets the queue go on to a within the same call, without a turn of the event
  // loop.
  EXPECT_EQ(started, QStringList({"undo b", "undo a"}));
  EXPECT_TRUE(f.manager.isBusy());  // the second request is still running
  EXPECT_FALSE(f.undoAble->value());
  first.release();
  EXPECT_TRUE(runTask(std::move(u1)));
  EXPECT_TRUE(runTask(std::move(u2)));
  EXPECT_EQ(f.manager.curIndex(), -1);
  EXPECT_TRUE(f.manager.isIdle());
  EXPECT_FALSE(f.undoAble->value());
  EXPECT_TRUE(f.redoAble->value());
}

// A failing step must not leave the manager busy or its queue stuck.
TEST(UnredoManager, FailuresKeepTheManagerUsable) {
  struct Case {
    const char* failing;  // "before", "action" or "after"
    bool undone;          // the step counts as undone
  };
  // A failure before or in the action leaves the index at 1. One in the after callback comes when
  // the action is already done, so the step counts and the index drops to 0.
  for (const Case& c : {Case{"before", false}, Case{"action", false}, Case{"after", true}}) {
    Fixture f;
    const QString failing = c.failing;
    f.manager.setBeforeCallback([failing](const OptRecord&) { return failing == "before" ? fail("b") : noop(); });
    f.manager.setAfterCallback([failing](const OptRecord&) { return failing == "after" ? fail("a") : noop(); });
    f.add("a");
    f.manager.addOptByName(
        "b", [failing] { return failing == "action" ? fail("x") : noop(); }, noop);
    EXPECT_EQ(runTask(f.manager.undo()), c.undone) << c.failing;
    EXPECT_FALSE(f.manager.isBusy()) << c.failing;
    EXPECT_TRUE(f.manager.isIdle()) << c.failing;
    EXPECT_EQ(f.manager.curIndex(), c.undone ? 0 : 1) << c.failing;
    // Holds in all three cases, as index 0 and index 1 both leave a step to undo.
    EXPECT_TRUE(f.undoAble->value()) << c.failing;
    // The queue still runs.
    f.add("c");
    EXPECT_EQ(f.names().back(), "c") << c.failing;
  }
}

TEST(UnredoManager, ActionThatThrowsBeforeBecomingACoroutineIsCaught) {
  Fixture f;
  // With no coroutine keyword in its body this lambda is a plain function, so it throws during the
  // call, before there is a task to hold the exception.
  f.manager.addOptByName(
      "a", []() -> QCoro::Task<void> { throw std::runtime_error("not even a task"); }, noop);
  EXPECT_FALSE(runTask(f.manager.undo()));
  EXPECT_FALSE(f.manager.isBusy());
  EXPECT_EQ(f.manager.curIndex(), 0);
}

TEST(UnredoManager, ManagerMayGoWhileATaskWaits) {
  Gate gate;
  auto undoAble = std::make_shared<Notifier<bool>>(false);
  auto redoAble = std::make_shared<Notifier<bool>>(false);
  auto manager = std::make_unique<UnredoManager>(undoAble, redoAble);
  manager->addOptByName(
      "a", [&gate] { return waitGate(&gate); }, noop);
  auto pending = manager->undo();
  // The suspended undo must not depend on the manager object from here on: it still finishes,
  // reports success and updates the flags, which the test holds too.
  manager.reset();
  gate.release();
  EXPECT_TRUE(runTask(std::move(pending)));
  EXPECT_FALSE(undoAble->value());
  EXPECT_TRUE(redoAble->value());
}

TEST(UnredoManager, WheelBurstBeginsOnceAndEndsHalfASecondAfterItsLastEvent) {
  Fixture f;
  const auto clock = std::make_shared<ManualClock>();
  f.manager.setClock(clock);
  int begins = 0;
  QList<int> ends;
  qint64 endedAt = -1;
  auto wheel = [&] {
    // The begin callback's value is handed to the end callback, so 10 at the end shows that it
    // came from the first begin and 20 from the second.
    f.manager.onWheelScrollEvent([&] { return std::any(++begins * 10); },
                                 [&](std::any v) {
                                   ends << std::any_cast<int>(v);
                                   endedAt = clock->nowMs();
                                 });
  };
  wheel();
  clock->advance(100);
  wheel();
  clock->advance(100);
  const qint64 lastEventAt = clock->nowMs();
  wheel();
  EXPECT_EQ(begins, 1);
  // The last event is now 499 ms old, the others 599 and 699, so an end counted from either of
  // those would already have come.
  clock->advance(499);
  EXPECT_TRUE(ends.isEmpty());
  clock->advance(1);
  ASSERT_EQ(ends.size(), 1);
  EXPECT_EQ(ends.front(), 10);
  EXPECT_EQ(endedAt, lastEventAt + UnredoManager::kWheelBurstMs);
  EXPECT_FALSE(clock->hasPendingCalls());
  wheel();  // after the burst: a new one
  EXPECT_EQ(begins, 2);
  clock->advance(UnredoManager::kWheelBurstMs);
  ASSERT_EQ(ends.size(), 2);
  EXPECT_EQ(ends.back(), 20);
}

TEST(UnredoManager, WheelBurstWaitsForAPendingUndo) {
  Fixture f;
  Gate gate;
  f.manager.addOptByName(
      "slow", [&gate] { return waitGate(&gate); }, noop);
  const auto clock = std::make_shared<ManualClock>();
  f.manager.setClock(clock);
  bool ended = false;
  f.manager.onWheelScrollEvent([] { return std::any(); },
                               [&](std::any) { ended = f.manager.addOptByName("wheel", noop, noop); });
  auto pending = f.manager.undo();
  // The burst's half second runs out during this advance, but the undo is still pending, so the
  // end callback is held back.
  clock->advance(700);
  EXPECT_FALSE(ended);
  gate.release();
  runTask(std::move(pending));
  EXPECT_FALSE(ended);  // the next check comes half a second after the last one
  clock->advance(UnredoManager::kWheelBurstMs);
  // True also means that the manager accepted the step, so the end callback ran when it was no
  // longer busy.
  EXPECT_TRUE(ended);
  EXPECT_EQ(f.names(), QStringList({"wheel"}));
}

TEST(UnredoManager, AHeldHistoryRefusesUndoAndRedoAndShowsNeither) {
  Fixture f;
  f.add("a");
  f.add("b");
  ASSERT_TRUE(runTask(f.manager.undo()));
  // Both flags must be on here, or their going off below would prove nothing about the hold.
  ASSERT_TRUE(f.undoAble->value() && f.redoAble->value());
  f.manager.setHeld(true);
  EXPECT_FALSE(f.undoAble->value());
  EXPECT_FALSE(f.redoAble->value());
  EXPECT_FALSE(runTask(f.manager.undo()));
  EXPECT_FALSE(runTask(f.manager.redo()));
  EXPECT_FALSE(f.manager.isBusy());
  EXPECT_EQ(f.manager.curIndex(), 0);
  EXPECT_EQ(f.trace, QStringList{"undo b"});
  f.manager.setHeld(false);
  // Letting go brings the flags back from the unchanged position, with no new step needed.
  EXPECT_TRUE(f.undoAble->value());
  EXPECT_TRUE(f.redoAble->value());
  EXPECT_TRUE(runTask(f.manager.redo()));
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(f.trace, (QStringList{"undo b", "redo b"}));
}
