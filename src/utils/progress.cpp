#include "utils/progress.h"

#include "utils/log.h"

namespace {
ProgressForms& forms() {
  static ProgressForms f;
  return f;
}
}  // namespace

void setProgressForms(ProgressForms f) { forms() = std::move(f); }

namespace progress_detail {

void show(ProgressForm form, const QString& status) {
  if (forms().show) forms().show(form, status);
}

QCoro::Task<void> dismiss(ProgressForm form) {
  if (forms().dismiss) co_await forms().dismiss(form);
}

void fail(ProgressForm form, std::exception_ptr error, const FailureWording& wording) {
  if (forms().fail) {
    forms().fail(form, error, wording);
    return;
  }
  tenvo::log(QStringLiteral("not shown, no views: ") + (wording ? wording(error) : tenvo::exceptionText(error)));
}

}  // namespace progress_detail
