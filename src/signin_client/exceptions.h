#pragma once
// The failures of the sign-in client. Their texts never hold a token, a code, a password or an answer body.

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

#include "platform/platform_exception.h"
#include "utils/enum_name.h"

namespace signin_failures {
Q_NAMESPACE
enum class LogtoAuthExceptions {
  callbackUriValidationError,
  idTokenValidationError,
  authenticationError,
  isLoadingError
};
Q_ENUM_NS(LogtoAuthExceptions)
}  // namespace signin_failures
using signin_failures::LogtoAuthExceptions;

class LogtoAuthException : public std::runtime_error {
 public:
  LogtoAuthException(LogtoAuthExceptions type, QString error, std::optional<QString> errorDescription = std::nullopt);
  LogtoAuthExceptions type() const { return type_; }
  const QString& error() const { return error_; }
  const std::optional<QString>& errorDescription() const { return errorDescription_; }
  // "LogtoAuthException(LogtoAuthExceptions.<kind>): <error> [: <description>]"
  QString toString() const;

 private:
  LogtoAuthExceptions type_;
  QString error_;
  std::optional<QString> errorDescription_;
};

// An answer outside 2xx; the body is kept for the caller but stays out of the text.
class HttpRequestException : public std::runtime_error {
 public:
  HttpRequestException(int statusCode, QByteArray body);
  int statusCode() const { return statusCode_; }
  const QByteArray& body() const { return body_; }

 private:
  int statusCode_;
  QByteArray body_;
};

// An answer that lacks a required key or has the wrong shape. Names the key, never the value.
class AnswerFormatException : public std::runtime_error {
 public:
  explicit AnswerFormatException(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The identity service's discovery document names something this program will not use: another issuer,
// an endpoint off the configured origin or over plain HTTP. Names the key, never a token.
class ProviderConfigException : public std::runtime_error {
 public:
  explicit ProviderConfigException(const QString& what) : std::runtime_error(what.toStdString()) {}
};
