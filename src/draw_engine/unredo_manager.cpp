/*
 * Keeps a linear undo history that changes only through one queue of coroutine tasks, run one
 * after another. Adding a step, undoing and redoing each enqueue a task that reads and moves
 * curIndex when its turn comes. New steps are refused while an undo or redo is pending. Wheel
 * events are gathered into a burst whose end callback runs once they pause. Tasks share State by
 * shared_ptr, so it outlives the manager while they run; timer callbacks hold it weakly.
 */
#include "draw_engine/unredo_manager.h"

#include <algorithm>
#include <deque>
#include <exception>

#include "draw_engine/commands/undo_command.h"
#include "threads/completion.h"
#include "threads/detach.h"
#include "utils/log.h"

namespace {

void logFailure(const QString& what, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    tenvo::log(what + ": " + e.what());
  } catch (...) {
    tenvo::log(what + ": unknown error");
  }
}

}  // namespace

struct UnredoManager::State {
  struct Entry {
    std::function<QCoro::Task<void>()> run;
  };

  std::vector<OptRecord> records;
  // Index of the last applied record, -1 when there is none; the records after it can be redone.
  // With 3 records and one undo it is 1.
  int curIndex = -1;
  int pendingUnredo = 0;  // undo and redo requests not finished yet
  std::shared_ptr<Notifier<bool>> undoAble;
  std::shared_ptr<Notifier<bool>> redoAble;
  RecordCallback beforeCallback;
  RecordCallback afterCallback;
  // The running task stays at the front until it ends, so an empty queue means that nothing runs
  // either.
  std::deque<Entry> taskQueue;
  bool running = false;
  std::shared_ptr<BurstClock> clock = systemBurstClock();
  bool burstOpen = false;
  bool burstCheckQueued = false;
  qint64 lastWheelAt = 0;
  std::any wheelBeginValue;
  std::function<void(std::any)> wheelEnd;
  std::shared_ptr<UndoCommand> burstStep;
  bool held = false;

  void refreshAble() {
    if (held || !taskQueue.empty()) {
      undoAble->set(false);
      redoAble->set(false);
    } else {
      undoAble->set(curIndex >= 0);
      redoAble->set(curIndex + 1 < int(records.size()));
    }
  }
};

namespace {

using State = UnredoManager::State;

QCoro::Task<void> runQueue(std::shared_ptr<State> d) {
  d->running = true;
  d->refreshAble();
  while (!d->taskQueue.empty()) {
    State::Entry entry = d->taskQueue.front();  // kept alive while its task runs
    std::exception_ptr error;
    try {
      co_await entry.run();
    } catch (...) {
      error = std::current_exception();
    }
    if (error) logFailure("undo history task failed", error);
    d->taskQueue.pop_front();
    d->refreshAble();
  }
  d->running = false;
  d->refreshAble();
}

void addToAsyncList(const std::shared_ptr<State>& d, State::Entry entry) {
  d->taskQueue.push_back(std::move(entry));
  if (!d->running) detach(runQueue(d));
}

QCoro::Task<void> addTask(std::shared_ptr<State> d, OptRecord record) {
  // Drops the redoable records: with 4 records and curIndex 1, those at 2 and 3 go and the new one
  // lands at 2.
  d->records.erase(d->records.begin() + (d->curIndex + 1), d->records.end());
  d->records.push_back(std::move(record));
  // Dropping the oldest record shifts the others down by one, so curIndex already points at the
  // new one.
  if (int(d->records.size()) > UnredoManager::kMaxRecords)
    d->records.erase(d->records.begin());
  else
    ++d->curIndex;
  co_return;
}

// Runs one record's undo (forward = false) or redo (forward = true) with the callbacks around it.
QCoro::Task<void> unredoTask(std::shared_ptr<State> d, Completion<bool> done, bool forward) {
  // Worked out only now, since tasks queued earlier may have moved curIndex after the request.
  const int index = forward ? d->curIndex + 1 : d->curIndex;
  bool ran = false;
  if (index >= 0 && index < int(d->records.size())) {
    const OptRecord record = d->records[size_t(index)];
    const auto before = d->beforeCallback;
    const auto after = d->afterCallback;
    const auto action = forward ? record.redo : record.undo;
    std::exception_ptr error;
    try {
      if (before) co_await before(record);
      if (action) co_await action();
      // Set before the after callback, so if that throws, curIndex still moves to match the action
      // done; a throw from the before callback or the action leaves it.
      ran = true;
      if (after) co_await after(record);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) logFailure(QString(forward ? "redo" : "undo") + " of \"" + record.name + "\" failed", error);
    if (ran) d->curIndex += forward ? 1 : -1;
  }
  // Lowered before completing, so that code resumed by the completion can add records again.
  --d->pendingUnredo;
  done.complete(ran);
}

bool addRecord(const std::shared_ptr<State>& d, OptRecord record) {
  // This also refuses steps that an undo or redo action itself tries to add, as the count falls
  // only after the action has ended.
  if (d->pendingUnredo > 0) return false;
  addToAsyncList(d, {[d, record = std::move(record)] { return addTask(d, record); }});
  return true;
}

bool addStep(const std::shared_ptr<State>& d, const std::shared_ptr<UndoCommand>& step) {
  if (!step) return false;
  return addRecord(d, OptRecord{step->name(), [step] { return step->undo(); }, [step] { return step->redo(); },
                                step->boundLayers()});
}

void commitBurstStep(const std::shared_ptr<State>& d) {
  const auto step = std::exchange(d->burstStep, nullptr);
  if (step && !step->changesNothing()) addStep(d, step);
}

void checkBurst(const std::shared_ptr<State>& d);

void queueBurstCheck(const std::shared_ptr<State>& d, qint64 ms) {
  d->burstCheckQueued = true;
  std::weak_ptr<State> weak = d;
  d->clock->callAfter(int(std::max<qint64>(ms, 1)), [weak] {
    if (const auto s = weak.lock()) {
      // Cleared first, since checkBurst may queue the next check.
      s->burstCheckQueued = false;
      checkBurst(s);
    }
  });
}

void checkBurst(const std::shared_ptr<State>& d) {
  if (!d->burstOpen) return;
  // While one is pending, addRecord would refuse the step that the end callback commits.
  if (d->pendingUnredo > 0) {  // let the undo or redo finish first
    queueBurstCheck(d, UnredoManager::kWheelBurstMs);
    return;
  }
  // Were kWheelBurstMs 300, a check 100 ms after the last event would queue the next one for 200
  // ms later.
  const qint64 quiet = d->clock->nowMs() - d->lastWheelAt;
  if (quiet < UnredoManager::kWheelBurstMs) {
    queueBurstCheck(d, UnredoManager::kWheelBurstMs - quiet);
    return;
  }
  d->burstOpen = false;
  auto endFn = std::exchange(d->wheelEnd, {});
  auto value = std::exchange(d->wheelBeginValue, {});
  if (!endFn) return;
  // Runs from a timer, with no caller to take an error; endWheelBurst lets it pass to its own
  // caller.
  try {
    endFn(std::move(value));
  } catch (...) {
    logFailure("end of a wheel burst failed", std::current_exception());
  }
}

QCoro::Task<bool> requestUnredo(std::shared_ptr<State> d, bool forward) {
  if (d->held) co_return false;
  // Tested again in unredoTask: with curIndex 0, a second undo requested while the first still
  // runs passes here, finds -1 on its turn and answers false.
  const bool possible = forward ? d->curIndex + 1 != int(d->records.size()) : d->curIndex >= 0;
  if (!possible) co_return false;
  // Counted before queueing, because the task may run at once and lowers the count itself.
  ++d->pendingUnredo;
  const Completion<bool> done;
  addToAsyncList(d, {[d, done, forward] { return unredoTask(d, done, forward); }});
  const bool result = co_await done;
  co_return result;
}

}  // namespace

UnredoManager::UnredoManager(std::shared_ptr<Notifier<bool>> undoAble, std::shared_ptr<Notifier<bool>> redoAble)
    : d_(std::make_shared<State>()) {
  if (!undoAble || !redoAble) throw std::logic_error("UnredoManager needs its two observables");
  d_->undoAble = std::move(undoAble);
  d_->redoAble = std::move(redoAble);
  d_->undoAble->set(false);
  d_->redoAble->set(false);
}

UnredoManager::~UnredoManager() = default;

const std::vector<OptRecord>& UnredoManager::records() const { return d_->records; }

int UnredoManager::curIndex() const { return d_->curIndex; }

bool UnredoManager::isBusy() const { return d_->pendingUnredo > 0; }

bool UnredoManager::isIdle() const { return d_->taskQueue.empty(); }

const std::shared_ptr<Notifier<bool>>& UnredoManager::undoAble() const { return d_->undoAble; }

const std::shared_ptr<Notifier<bool>>& UnredoManager::redoAble() const { return d_->redoAble; }

void UnredoManager::setBeforeCallback(RecordCallback callback) { d_->beforeCallback = std::move(callback); }

void UnredoManager::setAfterCallback(RecordCallback callback) { d_->afterCallback = std::move(callback); }

bool UnredoManager::addOptByName(const QString& name, Action undo, Action redo,
                                 std::vector<std::shared_ptr<Layer>> bindData) {
  return addRecord(d_, OptRecord{name, std::move(undo), std::move(redo), std::move(bindData)});
}

bool UnredoManager::add(std::shared_ptr<UndoCommand> step) { return addStep(d_, step); }

void UnredoManager::addToBurst(std::shared_ptr<UndoCommand> step) {
  if (!step) return;
  // When the open step cannot take in the new one, it is committed first, which keeps the history
  // in order.
  if (!d_->burstStep || !d_->burstStep->mergeWith(*step)) {
    commitBurstStep(d_);
    d_->burstStep = std::move(step);
  }
  // The callback is stored in State, so a shared_ptr here would form a cycle.
  std::weak_ptr<State> weak = d_;
  onWheelScrollEvent({}, [weak](std::any) {
    if (const auto s = weak.lock()) commitBurstStep(s);
  });
}

QCoro::Task<bool> UnredoManager::undo() { return requestUnredo(d_, false); }

QCoro::Task<bool> UnredoManager::redo() { return requestUnredo(d_, true); }

void UnredoManager::refreshAble() { d_->refreshAble(); }

// Holding refuses new undo and redo requests only; queued tasks still run and steps can still be
// added.
void UnredoManager::setHeld(bool held) {
  d_->held = held;
  d_->refreshAble();
}

bool UnredoManager::isHeld() const { return d_->held; }

void UnredoManager::onWheelScrollEvent(std::function<std::any()> begin, std::function<void(std::any)> end) {
  auto& d = *d_;
  // Only a burst's first event calls begin; later ones replace the end callback and restart the
  // quiet time.
  if (!d.burstOpen) {
    d.burstOpen = true;
    d.wheelBeginValue = begin ? begin() : std::any();
  }
  d.wheelEnd = std::move(end);
  d.lastWheelAt = d.clock->nowMs();
  if (!d.burstCheckQueued) queueBurstCheck(d_, kWheelBurstMs);
}

// Ends the burst without waiting for quiet. A check still queued then finds no open burst and
// returns, or serves one opened since.
void UnredoManager::endWheelBurst() {
  if (!d_->burstOpen) return;
  d_->burstOpen = false;
  auto endFn = std::exchange(d_->wheelEnd, {});
  auto value = std::exchange(d_->wheelBeginValue, {});
  if (endFn) endFn(std::move(value));
}

void UnredoManager::setClock(std::shared_ptr<BurstClock> clock) {
  if (!clock) throw std::logic_error("UnredoManager::setClock: no clock");
  d_->clock = std::move(clock);
}
