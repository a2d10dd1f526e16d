#include "draw_engine/unredo_manager.h"

#include <QTimer>
#include <coroutine>
#include <deque>
#include <exception>

#include "utils/log.h"

namespace {

// Lets undo() and redo() wait for their own task in the queue.
struct Completion {
  bool done = false;
  bool result = false;
  std::coroutine_handle<> waiter;

  void finish() {
    done = true;
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

struct CompletionAwaiter {
  std::shared_ptr<Completion> c;
  bool await_ready() const noexcept { return c->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { c->waiter = h; }
  bool await_resume() const noexcept { return c->result; }
};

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
    std::shared_ptr<Completion> done;
  };

  std::vector<OptRecord> records;
  int curIndex = -1;
  int pendingUnredo = 0;  // undo and redo requests not finished yet
  std::shared_ptr<Notifier<bool>> undoAble;
  std::shared_ptr<Notifier<bool>> redoAble;
  RecordCallback beforeCallback;
  RecordCallback afterCallback;
  std::deque<Entry> taskQueue;
  bool running = false;
  std::unique_ptr<QTimer> wheelTimer;
  std::any wheelBeginValue;
  std::function<void(std::any)> wheelEnd;

  void refreshAble() {
    if (!taskQueue.empty()) {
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
    if (entry.done) entry.done->finish();
  }
  d->running = false;
  d->refreshAble();
}

void addToAsyncList(const std::shared_ptr<State>& d, State::Entry entry) {
  d->taskQueue.push_back(std::move(entry));
  if (!d->running) runQueue(d);
}

QCoro::Task<void> addTask(std::shared_ptr<State> d, OptRecord record) {
  d->records.erase(d->records.begin() + (d->curIndex + 1), d->records.end());
  d->records.push_back(std::move(record));
  if (int(d->records.size()) > UnredoManager::kMaxRecords)
    d->records.erase(d->records.begin());
  else
    ++d->curIndex;
  co_return;
}

// Runs one record's undo (forward = false) or redo (forward = true) with the callbacks around it.
QCoro::Task<void> unredoTask(std::shared_ptr<State> d, std::shared_ptr<Completion> done, bool forward) {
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
      ran = true;
      if (after) co_await after(record);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) logFailure(QString(forward ? "redo" : "undo") + " of \"" + record.name + "\" failed", error);
    if (ran) d->curIndex += forward ? 1 : -1;
  }
  --d->pendingUnredo;
  done->result = ran;
}

QCoro::Task<bool> requestUnredo(std::shared_ptr<State> d, bool forward) {
  const bool possible = forward ? d->curIndex + 1 != int(d->records.size()) : d->curIndex >= 0;
  if (!possible) co_return false;
  ++d->pendingUnredo;
  auto done = std::make_shared<Completion>();
  addToAsyncList(d, {[d, done, forward] { return unredoTask(d, done, forward); }, done});
  // A named awaiter: GCC 12 mishandles temporaries inside co_await expressions.
  CompletionAwaiter awaiter{done};
  const bool result = co_await awaiter;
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

UnredoManager::~UnredoManager() {
  if (d_->wheelTimer) d_->wheelTimer->stop();
}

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
  if (isBusy()) return false;
  OptRecord record{name, std::move(undo), std::move(redo), std::move(bindData)};
  auto d = d_;
  addToAsyncList(d, {[d, record = std::move(record)] { return addTask(d, record); }, nullptr});
  return true;
}

QCoro::Task<bool> UnredoManager::undo() { return requestUnredo(d_, false); }

QCoro::Task<bool> UnredoManager::redo() { return requestUnredo(d_, true); }

void UnredoManager::refreshAble() { d_->refreshAble(); }

void UnredoManager::onWheelScrollEvent(std::function<std::any()> begin, std::function<void(std::any)> end) {
  auto& d = *d_;
  if (!d.wheelTimer) {
    d.wheelTimer = std::make_unique<QTimer>();
    d.wheelTimer->setSingleShot(true);
    d.wheelTimer->setTimerType(Qt::PreciseTimer);
    d.wheelTimer->setInterval(kWheelBurstMs);
    std::weak_ptr<State> weak = d_;
    QObject::connect(d.wheelTimer.get(), &QTimer::timeout, [weak] {
      const auto s = weak.lock();
      if (!s) return;
      if (s->pendingUnredo > 0) {  // let the undo or redo finish first
        s->wheelTimer->start();
        return;
      }
      auto endFn = std::exchange(s->wheelEnd, {});
      auto value = std::exchange(s->wheelBeginValue, {});
      if (!endFn) return;
      try {
        endFn(std::move(value));
      } catch (...) {
        logFailure("end of a wheel burst failed", std::current_exception());
      }
    });
  }
  if (d.wheelTimer->isActive())
    d.wheelTimer->stop();
  else
    d.wheelBeginValue = begin ? begin() : std::any();
  d.wheelEnd = std::move(end);
  d.wheelTimer->start();
}
