/*
 * Passes progress events to the installed callbacks and counts the runs that hold each form, so
 * overlapping runs of one form are told apart from none. Each show must be matched by one dismiss
 * or fail, or the count drifts.
 */
#include "utils/progress.h"

#include "utils/log.h"

namespace {
ProgressForms& forms() {
  static ProgressForms f;
  return f;
}

// how many runs show each form
int& shownCount(ProgressForm form) {
  static int counts[2] = {0, 0};
  return counts[form == ProgressForm::overlay ? 0 : 1];
}
}  // namespace

void setProgressForms(ProgressForms f) { forms() = std::move(f); }

void setProgressStatus(ProgressForm form, const QString& status) {
  if (shownCount(form) > 0 && forms().show) forms().show(form, status);
}

namespace progress_detail {

void show(ProgressForm form, const QString& status) {
  ++shownCount(form);
  if (forms().show) forms().show(form, status);
}

QCoro::Task<void> dismiss(ProgressForm form) {
  // Lowered before the wait, so the last run's form takes no new status while it is going away.
  --shownCount(form);
  if (forms().dismiss) co_await forms().dismiss(form);
}

void fail(ProgressForm form, std::exception_ptr error, const FailureWording& wording) {
  --shownCount(form);
  if (forms().fail) {
    forms().fail(form, error, wording);
    return;
  }
  tenvo::log(QStringLiteral("not shown, no views: ") + (wording ? wording(error) : tenvo::exceptionText(error)));
}

}  // namespace progress_detail
