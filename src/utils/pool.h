#pragma once
// Jobs on Qt's global thread pool. Qt is built without the thread checker, so the hand-overs its pool makes (the
// job's start, its end and its result) are invisible to it; a job started here names both to it: what the caller
// wrote before runOnPool is seen by the job, and what the job wrote is seen by whoever awaits its PoolFuture.
// Anything else the job shares with other threads stays checked. Without the checker it is the plain pool.

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "thread_handover.h"

namespace tenvo {

// A pool job's future: copied, awaited by any number of coroutines, asked whether it has finished.
template <typename T>
class PoolFuture {
 public:
  PoolFuture() = default;
  PoolFuture(QFuture<T> future, std::shared_ptr<const char> handOver)
      : future_(std::move(future)), handOver_(std::move(handOver)) {}
  // the same job, its result left aside
  template <typename U>
  requires(std::is_void_v<T> && !std::is_void_v<U>) PoolFuture(const PoolFuture<U>& other)
      : future_(QFuture<void>(other.future_)), handOver_(other.handOver_) {}

  bool isFinished() const { return future_.isFinished(); }

  class Awaiter {
    using Inner = typename QCoro::detail::awaiter_type<QFuture<T>>::type;

   public:
    explicit Awaiter(const PoolFuture& f) : inner_(f.future_), handOver_(f.handOver_) {}
    bool await_ready() const noexcept { return inner_.await_ready(); }
    void await_suspend(std::coroutine_handle<> waiting) { inner_.await_suspend(waiting); }
    decltype(auto) await_resume() {
      handover::acquire(handOver_.get());
      return inner_.await_resume();
    }

   private:
    Inner inner_;
    std::shared_ptr<const char> handOver_;
  };

 private:
  template <typename>
  friend class PoolFuture;
  QFuture<T> future_;
  std::shared_ptr<const char> handOver_;
};

namespace pool_detail {
// The job as the pool runs it: the first code of ours on the pool's thread, so that the checker sees the start
// before anything of the job is touched there, and the result in the future's store before the end.
template <typename T, typename Fn>
class Job final : public QRunnable {
 public:
  Job(Fn fn, std::shared_ptr<const char> handOver) : fn_(std::move(fn)), handOver_(std::move(handOver)) {
    promise_.start();
  }
  QFuture<T> future() { return promise_.future(); }
  // The start's hand-over is the job's own address: no field of it is read before it is taken.
  const char* startToken() const { return reinterpret_cast<const char*>(this); }
  void run() override {
    handover::acquire(startToken());
    try {
      if constexpr (std::is_void_v<T>) {
        std::invoke(fn_);
      } else {
        promise_.addResult(std::invoke(fn_));
      }
    } catch (...) {
      promise_.setException(std::current_exception());
    }
    handover::release(handOver_.get());
    promise_.finish();
  }

 private:
  Fn fn_;
  std::shared_ptr<const char> handOver_;
  QPromise<T> promise_;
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
  auto handOver = std::make_shared<const char>();
  auto* job = new pool_detail::Job<T, decltype(call)>(std::move(call), handOver);
  QFuture<T> future = job->future();
  handover::release(job->startToken());
  pool.start(job);
  return PoolFuture<T>(std::move(future), std::move(handOver));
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
