/*
 * Keeps the forms in one object for the whole process and sends each failure to the installed
 * form, or to the log while none is set.
 */
#include "draw_engine/user_notice.h"

#include "utils/log.h"

namespace {

UserNoticeForms& forms() {
  static UserNoticeForms f;
  return f;
}

}  // namespace

void setUserNoticeForms(UserNoticeForms f) { forms() = std::move(f); }

void noticeFailure(const QString& message) {
  if (forms().failure)
    forms().failure(message);
  else
    tenvo::log(QStringLiteral("not shown, no views: %1").arg(message));
}
