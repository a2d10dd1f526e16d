#pragma once
// A failure of a platform service, such as a browser step that the user cancelled ("CANCELED").

#include <QString>
#include <stdexcept>

class PlatformException : public std::runtime_error {
 public:
  PlatformException(QString code, const QString& message)
      : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), code_(std::move(code)) {}
  const QString& code() const { return code_; }

 private:
  QString code_;
};
