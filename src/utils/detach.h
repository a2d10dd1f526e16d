#pragma once
// Lets a started task run on with no one awaiting it. The task frees itself when it ends; the error it ends
// with goes to the handler, on the thread the task ends on. The one way to drop a task.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

using FailureHandler = std::function<void(std::exception_ptr)>;

namespace detach_detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, FailureHandler onFailure) {
  try {
    co_await std::move(task);
  } catch (...) {
    if (onFailure) onFailure(std::current_exception());
  }
}
}  // namespace detach_detail

template <typename T>
void detach(QCoro::Task<T> task, FailureHandler onFailure) {
  // a dropped task keeps running and frees its frame at its end
  detach_detail::runDetached(std::move(task), std::move(onFailure));
}

// For work no user waits for: the failure is logged as "<what>: <error text>".
FailureHandler logFailure(QString what);
