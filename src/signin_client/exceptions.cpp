/*
 * Builds the texts of the sign-in failures; what() and toString() of LogtoAuthException share
 * authText and so agree, while an HTTP failure's text holds only the status code.
 */
#include "signin_client/exceptions.h"

namespace {
QString authText(LogtoAuthExceptions type, const QString& error, const std::optional<QString>& description) {
  QString s = QStringLiteral("LogtoAuthException(LogtoAuthExceptions.%1): %2 ").arg(enumName(type), error);
  // Error "a" with description "b" ends in "a : b"; without a description the text ends in a
  // space.
  if (description) s += QStringLiteral(": ") + *description;
  return s;
}
}  // namespace

LogtoAuthException::LogtoAuthException(LogtoAuthExceptions type, QString error, std::optional<QString> errorDescription)
    : std::runtime_error(authText(type, error, errorDescription).toStdString()),
      type_(type),
      error_(std::move(error)),
      errorDescription_(std::move(errorDescription)) {}

QString LogtoAuthException::toString() const { return authText(type_, error_, errorDescription_); }

HttpRequestException::HttpRequestException(int statusCode, QByteArray body)
    : std::runtime_error("HttpRequestException(" + std::to_string(statusCode) + ")"),
      statusCode_(statusCode),
      body_(std::move(body)) {}
