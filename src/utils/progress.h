#pragma once
// The one way to run long work with its progress on screen: the waiting form is up while the task runs and goes on
// every exit, and a failure is reported once, in the user's language, through the program's one reporting
// function. The views install the forms; without them (the engine alone) a failure is logged. UI thread only.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

enum class ProgressForm {
  // the spinner with its status over the whole window; a failure is told once it has gone
  overlay,
  // the global dialog's loading form; a failure takes its place
  dialog,
};

// What the user reads for a failed task; without one the error's own sentence (a tenvo::Failure's, else
// "Unknown error"). The error's detail is logged either way.
using FailureWording = std::function<QString(std::exception_ptr)>;

struct ProgressForms {
  std::function<void(ProgressForm, const QString&)> show;
  // Answers once the form has gone.
  std::function<QCoro::Task<void>(ProgressForm)> dismiss;
  // Takes the form away where it must and reports the failure.
  std::function<void(ProgressForm, std::exception_ptr, const FailureWording&)> fail;
};

// Installed once by the views.
void setProgressForms(ProgressForms forms);

// A new status for the form a running withProgress shows (a count of what is done); nothing once it has gone.
void setProgressStatus(ProgressForm form, const QString& status);

namespace progress_detail {
void show(ProgressForm form, const QString& status);
QCoro::Task<void> dismiss(ProgressForm form);
void fail(ProgressForm form, std::exception_ptr error, const FailureWording& wording);
}  // namespace progress_detail

namespace progress_detail {
template <typename>
struct TaskValue {};
template <typename T>
struct TaskValue<QCoro::Task<T>> {
  using type = T;
};
}  // namespace progress_detail

// Runs the task `start` makes once the form shows `status`, so what the work does at once finds the form up.
// Answers the work's value, or none once its failure has been reported; a task of no value answers whether it
// succeeded.
template <typename Start, typename T = typename progress_detail::TaskValue<std::invoke_result_t<Start&>>::type>
auto withProgress(ProgressForm form, QString status, Start start, FailureWording wording = {})
    -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  progress_detail::show(form, status);
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    try {
      auto work = start();
      co_await std::move(work);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      progress_detail::fail(form, error, wording);
      co_return false;
    }
    co_await progress_detail::dismiss(form);
    co_return true;
  } else {
    std::optional<T> value;
    try {
      auto work = start();
      value.emplace(co_await std::move(work));
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      progress_detail::fail(form, error, wording);
      co_return std::nullopt;
    }
    co_await progress_detail::dismiss(form);
    co_return value;
  }
}

// The same for work already begun.
template <typename T>
auto withProgress(ProgressForm form, QString status, QCoro::Task<T> work, FailureWording wording = {})
    -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  return withProgress(
      form, std::move(status), [work = std::move(work)]() mutable { return std::move(work); }, std::move(wording));
}
