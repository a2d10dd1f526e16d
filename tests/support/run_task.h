#pragma once
// Waiting for a task from plain code: the test and benchmark programs only (never the application).

#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

namespace test_support_detail {
// Awaits the task and records its value or its exception, then stops the loop.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done,
                         QEventLoop& loop) {
  try {
    value.emplace(co_await task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
}  // namespace test_support_detail

// Runs a task to completion in a local event loop (tests and benchmarks only) and returns its value or rethrows.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
  QEventLoop loop;
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto settled = test_support_detail::settle(std::move(task), value, error, done, loop);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void runTask(QCoro::Task<void>&& task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  auto settled = test_support_detail::settle(std::move(task), error, done, loop);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
}
