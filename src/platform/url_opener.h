#pragma once
// Opens web and mail addresses in the system's browser or mail program.

#include <QCoroTask>
#include <QUrl>
#include <functional>

class UrlOpener {
 public:
  // Only https and mailto addresses are handed on; anything else is refused with a log line.
  static bool open(const QUrl& url);
  static bool isAllowed(const QUrl& url);
  // Whether an allowed address has a program to open it: any https address, a mailto address only when the
  // desktop names a default mail program.
  static QCoro::Task<bool> canOpen(QUrl url);

  // Replace what hands the address to the system (the desktop's URL handler by default) and what answers
  // whether a mail program is set up; for tests. An empty function restores the default.
  using Backend = std::function<bool(const QUrl&)>;
  static void setBackend(Backend backend);
  using MailHandlerProbe = std::function<QCoro::Task<bool>()>;
  static void setMailHandlerProbe(MailHandlerProbe probe);
};
