#pragma once
// A one-shot result that any number of coroutines may await. UI thread only.
// Waiters resume from the event loop, never inside complete(), so a completer's own state is settled first.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

template <typename T>
class SharedCompletion {
  struct State {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  SharedCompletion() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->value.has_value(); }

  // Sets the result once; later calls are ignored.
  void complete(T value) {
    if (state_->value) return;
    state_->value = std::move(value);
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto h : waiters) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
    }
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() const { return *state->value; }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<State> state_;
};
