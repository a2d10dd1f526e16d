#pragma once
// Opens web and mail addresses in the system's browser or mail program.

#include <QUrl>
#include <functional>

class UrlOpener {
 public:
  // Only http, https and mailto addresses are handed on; anything else is refused with a log line.
  static bool open(const QUrl& url);
  static bool isAllowed(const QUrl& url);
  // Replaces what hands the address to the system (the desktop's URL handler by default); for tests.
  using Backend = std::function<bool(const QUrl&)>;
  static void setBackend(Backend backend);
};
