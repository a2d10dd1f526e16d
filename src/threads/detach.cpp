/*
 * Hands a detached task's error to one process-wide callback, or logs its text while none is set.
 */
#include "threads/detach.h"

#include <QString>

#include "utils/log.h"

namespace {
FailureReporter& reporter() {
  static FailureReporter r;
  return r;
}
}  // namespace

void setFailureReporter(FailureReporter r) { reporter() = std::move(r); }

void reportDetachedFailure(std::exception_ptr error, ReportForm form) {
  if (const FailureReporter& r = reporter()) {
    r(error, form);
    return;
  }
  // Stays as the logged text when the thrown object does not derive from std::exception, such as a
  // thrown int.
  QString text = QStringLiteral("unknown error");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = tenvo::exceptionText(e);
  } catch (...) {
  }
  tenvo::log(QStringLiteral("detached task failed: ") + text);
}
