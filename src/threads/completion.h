#pragma once
// A value (or the error instead of it) that becomes known later; any number of coroutines may await it.
// Copies share one state. UI thread only: a value from another thread or a callback is handed over by
// calling complete() or fail() on the UI thread. Waiters always resume from the event loop, never inside
// complete() or fail(), so the completer's own state is settled first. Awaiting rethrows the error.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

template <typename T = void>
class Completion {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  struct State {
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    bool done() const { return value.has_value() || error; }
  };

 public:
  Completion() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->done(); }
  bool hasError() const { return bool(state_->error); }

  // The first complete() or fail() wins; later calls are ignored.
  template <typename U = T>
  requires(!std::is_void_v<U>) void complete(std::type_identity_t<U> value) {
    if (state_->done()) return;
    state_->value.emplace(std::move(value));
    resumeAll();
  }
  template <typename U = T>
  requires std::is_void_v<U>
  void complete() {
    if (state_->done()) return;
    state_->value.emplace();
    resumeAll();
  }
  void fail(std::exception_ptr error) {
    if (state_->done() || !error) return;
    state_->error = std::move(error);
    resumeAll();
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done(); }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return *state->value;
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  void resumeAll() {
    auto waiters = std::exchange(state_->waiters, {});
    for (auto h : waiters) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
  }

  std::shared_ptr<State> state_;
};
