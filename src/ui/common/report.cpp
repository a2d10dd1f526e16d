#include "ui/common/report.h"

#include <QMessageBox>

#include "plain_text/plain_label.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/loading_overlay.h"
#include "ui/common/toast.h"
#include "utils/log.h"
#include "utils/progress.h"

namespace {
// The error form's own task ends when the user closes it. A form that cannot be shown has nowhere else to go.
QCoro::Task<void> showErrorForm(QString text) {
  try {
    co_await EZDialog::error(text);
  } catch (...) {
    tenvo::log("the error form failed: " + tenvo::exceptionText(std::current_exception()));
  }
}

// detach() and withProgress() report through reportFailure wherever the views are linked
[[maybe_unused]] const bool reporterInstalled = [] {
  setFailureReporter([](std::exception_ptr error, ReportForm form) { reportFailure(error, form); });
  setProgressForms({
      .show =
          [](ProgressForm form, const QString& status) {
            if (form == ProgressForm::overlay) {
              LoadingOverlay::show(status);
            } else {
              // the loading form's own task ends when the form is replaced or dismissed
              detach(EZDialog::loading(status));
            }
          },
      .dismiss = [](ProgressForm form) -> QCoro::Task<void> {
        if (form == ProgressForm::overlay) {
          LoadingOverlay::dismiss();
        } else {
          co_await EZDialog::dismiss();
        }
      },
      .fail =
          [](ProgressForm form, std::exception_ptr error, const FailureWording& wording) {
            if (form == ProgressForm::overlay) LoadingOverlay::dismiss();
            // the dialog's error form replaces its loading form in place
            reportFailure(wording ? wording(error) : tenvo::userText(error));
          },
  });
  return true;
}();
}  // namespace

void reportFailure(const QString& message, ReportForm form, std::chrono::milliseconds toastFor) {
  const QString text = message.isEmpty() ? S::current().unknownError : message;
  tenvo::log("shown to the user: " + text);
  if (form == ReportForm::toast) {
    Toast::show(text, toastFor);
    return;
  }
  detach(showErrorForm(text));
}

void reportFailureWithoutWindow(const QString& message) {
  tenvo::log("shown to the user: " + message);
  askPlain(nullptr, QMessageBox::Warning, QStringLiteral("Tenvo"), message, QMessageBox::Ok);
}

void reportFailure(std::exception_ptr error, ReportForm form) { reportFailure(tenvo::userText(error), form); }

QString failureText(const QString& sentence, std::exception_ptr detail) {
  const QString inner = tenvo::userText(detail);
  if (inner == sentence || inner == S::current().unknownError) return sentence;
  return sentence + QStringLiteral("\n") + inner;
}

FailureWording failureIn(QString sentence) {
  return [sentence](std::exception_ptr error) { return failureText(sentence, error); };
}

void reportFailure(const QString& sentence, std::exception_ptr detail, ReportForm form) {
  reportFailure(failureText(sentence, detail), form);
}
