#pragma once
// The one way to let a started task run on with no one awaiting it. The task frees itself when it ends; the
// error it ends with goes to the program's one reporting function, in the form asked for. Background work
// that must not bother the user handles its own failures before it ends.

#include <QCoroTask>
#include <exception>
#include <functional>
#include <utility>

enum class ReportForm { dialog, toast };

using FailureReporter = std::function<void(std::exception_ptr, ReportForm)>;

// Installed once by the views (the error dialog or a toast); without them a failure is logged. UI thread.
void setFailureReporter(FailureReporter reporter);
// What a detached task's failure goes to.
void reportDetachedFailure(std::exception_ptr error, ReportForm form);

namespace detach_detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, ReportForm form) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportDetachedFailure(std::current_exception(), form);
  }
}
}  // namespace detach_detail

template <typename T>
void detach(QCoro::Task<T> task, ReportForm form = ReportForm::dialog) {
  // left unawaited on purpose: it runs on and frees its frame at its end
  static_cast<void>(detach_detail::runDetached(std::move(task), form));
}
