#include "ui/common/report.h"

#include <QMessageBox>

#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/toast.h"
#include "utils/log.h"

QString failureMessage(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (*e.what()) return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return S::current().unknownError;
}

void reportFailure(const QString& message, ReportForm form) {
  const QString text = message.isEmpty() ? S::current().unknownError : message;
  tenvo::log("shown to the user: " + text);
  if (form == ReportForm::toast) {
    Toast::show(text);
    return;
  }
  EZDialog::error(text);
}

void reportFailureWithoutWindow(const QString& message) {
  tenvo::log("shown to the user: " + message);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tenvo"), QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setText(message);
  box.exec();
}

void reportFailure(std::exception_ptr error, ReportForm form) { reportFailure(failureMessage(error), form); }

void reportFailure(const QString& sentence, std::exception_ptr detail, ReportForm form) {
  reportFailure(sentence + QStringLiteral("\n") + failureMessage(detail), form);
}

QCoro::Task<void> reportFailures(QCoro::Task<void> task, ReportForm form) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportFailure(std::current_exception(), form);
  }
}
