#pragma once
// Jobs on Qt's global thread pool. Qt is built without the thread checker, so the hand-overs its pool makes (the
// job's start, its end and its result) are invisible to it; a job started here names both to it: what the caller
// wrote before runOnPool is seen by the job, and what the job wrote is seen by whoever awaits its PoolFuture.
// Anything else the job shares with other threads stays checked. Without the checker it is the plain pool.
// A job's future can give it up (cancel): a job stuck in a call that may not return then stops holding one of
// its pool's threads.

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "threads/thread_handover.h"

namespace tenvo {

namespace pool_detail {
// A job's result, kept apart from its QFuture: a future's result stays in its store, shared, for as long as any
// copy of the future lives, and the watcher QCoro awaits it with lives until the event loop turns again. A large
// image the caller rewrites at once would then be copied; this slot goes with the job's last PoolFuture. Its
// address is also the job's end to the thread checker. It also holds how far the job has come, for cancel().
struct Slot {
  enum State { queued, running, done, dropped, lent };
  std::atomic<int> state{queued};
  QThreadPool* pool = nullptr;
  bool givenUp() const { return state == dropped || state == lent; }
};
inline const char* tokenOf(const Slot* slot) { return reinterpret_cast<const char*>(slot); }
template <typename T>
struct Result : Slot {
  std::optional<T> value;
};
template <>
struct Result<void> : Slot {};
}  // namespace pool_detail

// A pool job's future: copied, awaited by any number of coroutines, asked whether it has finished. Each awaiter
// gets a copy of the result.
template <typename T>
class PoolFuture {
 public:
  PoolFuture() = default;
  PoolFuture(QFuture<void> future, std::shared_ptr<pool_detail::Result<T>> result)
      : future_(std::move(future)), slot_(std::move(result)) {}
  // the same job, its result left aside
  template <typename U>
  requires(std::is_void_v<T> && !std::is_void_v<U>) PoolFuture(const PoolFuture<U>& other)
      : future_(other.future_), slot_(other.slot_) {}

  bool isFinished() const { return future_.isFinished(); }

  // Gives the job up, from any thread: one not started yet never runs, and one running lends its pool a thread
  // in its place until it returns, its result dropped. False once the job has returned (its result stays to be
  // awaited). A job given up is not awaited: awaiting it throws std::logic_error once the job has ended.
  bool cancel() {
    if (!slot_) return false;
    int seen = pool_detail::Slot::queued;
    if (slot_->state.compare_exchange_strong(seen, pool_detail::Slot::dropped)) return true;
    if (seen == pool_detail::Slot::running && slot_->state.compare_exchange_strong(seen, pool_detail::Slot::lent)) {
      slot_->pool->releaseThread();
      return true;
    }
    return seen == pool_detail::Slot::dropped || seen == pool_detail::Slot::lent;
  }

  class Awaiter {
    using Inner = typename QCoro::detail::awaiter_type<QFuture<void>>::type;

   public:
    explicit Awaiter(const PoolFuture& f) : inner_(f.future_), slot_(f.slot_) {}
    bool await_ready() const noexcept { return inner_.await_ready(); }
    void await_suspend(std::coroutine_handle<> waiting) { inner_.await_suspend(waiting); }
    T await_resume() {
      handover::acquire(pool_detail::tokenOf(slot_.get()));
      inner_.await_resume();  // rethrows what the job threw
      if (slot_ && slot_->givenUp()) throw std::logic_error("a pool job that was given up is awaited");
      if constexpr (!std::is_void_v<T>) return *static_cast<pool_detail::Result<T>&>(*slot_).value;
    }

   private:
    Inner inner_;
    std::shared_ptr<pool_detail::Slot> slot_;
  };

 private:
  template <typename>
  friend class PoolFuture;
  QFuture<void> future_;
  std::shared_ptr<pool_detail::Slot> slot_;  // a Result<T>, or the result a PoolFuture<void> leaves aside
};

namespace pool_detail {
// The job as the pool runs it: the first code of ours on the pool's thread, so that the checker sees the start
// before anything of the job is touched there, and the result in its slot before the end.
template <typename T, typename Fn>
class Job final : public QRunnable {
 public:
  Job(Fn fn, std::shared_ptr<Result<T>> result) : fn_(std::move(fn)), result_(std::move(result)) { promise_.start(); }
  QFuture<void> future() { return promise_.future(); }
  // The start's hand-over is the job's own address: no field of it is read before it is taken.
  const char* startToken() const { return reinterpret_cast<const char*>(this); }
  void run() override {
    handover::acquire(startToken());
    int seen = Slot::queued;
    if (result_->state.compare_exchange_strong(seen, Slot::running)) {
      try {
        if constexpr (std::is_void_v<T>) {
          std::invoke(fn_);
        } else {
          result_->value.emplace(std::invoke(fn_));
        }
      } catch (...) {
        promise_.setException(std::current_exception());
      }
      seen = Slot::running;
      // given up while it ran: the thread lent in its place goes back
      if (!result_->state.compare_exchange_strong(seen, Slot::done) && seen == Slot::lent)
        result_->pool->reserveThread();
    }
    handover::release(tokenOf(result_.get()));
    result_.reset();
    promise_.finish();
  }

 private:
  Fn fn_;
  std::shared_ptr<Result<T>> result_;
  QPromise<void> promise_;
};
}  // namespace pool_detail

// What QtConcurrent::run(&pool, f, args...) does (f called with copies of args on the pool), with the start and
// the end named to the thread checker; what f throws reaches the waiters as it was thrown.
template <typename F, typename... Args>
auto runOn(QThreadPool& pool, F&& f, Args&&... args) {
  using T = std::invoke_result_t<std::decay_t<F>&, std::decay_t<Args>&...>;
  auto call = [fn = std::forward<F>(f), ... a = std::forward<Args>(args)]() mutable -> T {
    return std::invoke(fn, a...);
  };
  auto result = std::make_shared<pool_detail::Result<T>>();
  result->pool = &pool;
  auto* job = new pool_detail::Job<T, decltype(call)>(std::move(call), result);
  QFuture<void> future = job->future();
  handover::release(job->startToken());
  pool.start(job);
  return PoolFuture<T>(std::move(future), std::move(result));
}

// A pool of the caller's own, of `threads` threads, for work that must neither wait behind the global pool's nor
// hold it up. Never destroyed, so that a job stuck in a call that does not return never holds up the program's
// end: made once for each use, kept in a function-local static.
inline QThreadPool& lastingPool(int threads) {
  auto* pool = new QThreadPool;  // never deleted, see above
  pool->setMaxThreadCount(threads);
  return *pool;
}

// runOn Qt's global pool.
template <typename F, typename... Args>
auto runOnPool(F&& f, Args&&... args) {
  return runOn(*QThreadPool::globalInstance(), std::forward<F>(f), std::forward<Args>(args)...);
}

}  // namespace tenvo

template <typename T>
struct QCoro::detail::awaiter_type<tenvo::PoolFuture<T>> {
  using type = typename tenvo::PoolFuture<T>::Awaiter;
};
