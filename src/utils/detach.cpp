/*
 * Turns the exception a task ended with into one log line, prefixed with the caller's text.
 */
#include "utils/detach.h"

#include "utils/log.h"

FailureHandler logFailure(QString what) {
  return [what = std::move(what)](std::exception_ptr error) {
    QString text = QStringLiteral("unknown error");
    try {
      // Rethrowing gives access to what(); anything not derived from std::exception keeps the
      // default text.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    tenvo::log(what + QStringLiteral(": ") + text);
  };
}
