#pragma once
// The one worker thread of the native jobs. kestaWorkerRun is called on the UI thread only; the job
// runs on the worker, one at a time in the order sent, and its answer resumes the caller on the UI
// thread. A job that throws answers with its error, which the awaiting caller gets rethrown.

#include <QCoroTask>
#include <any>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct WorkerRequest {
  uint64_t id = 0;
  std::any param;
  std::function<std::any(std::any&)> fn;
};

struct WorkerResponse {
  uint64_t id = 0;
  std::any result;
  std::exception_ptr error;
};

// A value that becomes known later; any number of coroutines may await it. UI thread only.
template <typename T>
class Pending {
 public:
  bool done() const { return value_.has_value() || error_; }
  void complete(T value) {
    value_ = std::move(value);
    resumeAll();
  }
  void fail(std::exception_ptr e) {
    error_ = std::move(e);
    resumeAll();
  }

  struct Awaiter {
    Pending* p;
    bool await_ready() const noexcept { return p->done(); }
    void await_suspend(std::coroutine_handle<> h) { p->waiters_.push_back(h); }
    T await_resume() {
      if (p->error_) std::rethrow_exception(p->error_);
      return *p->value_;
    }
  };
  Awaiter operator co_await() { return Awaiter{this}; }

 private:
  void resumeAll() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiters) h.resume();
  }
  std::optional<T> value_;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
};

class WorkerPort;

// Starts the worker thread if it is not running; it loads the native library while idle. UI thread.
void kestaWorkerStart();

// The worker's message port; the first call starts the worker thread.
QCoro::Task<WorkerPort*> kestaWorker();

// Sends one job to the worker and completes with what it returned (type-erased).
QCoro::Task<std::any> kestaWorkerRunAny(std::any param, std::function<std::any(std::any&)> fn);

template <typename R, typename P>
QCoro::Task<R> kestaWorkerRun(P param, R (*fn)(P&)) {
  std::any result = co_await kestaWorkerRunAny(
      std::any(std::move(param)), [fn](std::any& p) -> std::any { return std::any(fn(std::any_cast<P&>(p))); });
  co_return std::any_cast<R>(std::move(result));
}

// The listeners of the two ports: each throws std::logic_error "Unsupported message type: <name>"
// for a message it does not handle. The worker's runs a request's job (on the worker thread) and
// gives its answer; the UI thread's completes the request that an answer carries.
WorkerResponse kestaWorkerListen(std::any message);
void kestaUiListen(std::any message);

// How many worker threads have been started in this process (0 or 1).
int kestaWorkerStartCount();
