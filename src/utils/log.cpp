/*
 * Writes lines to stderr and turns exceptions into text. The QString overload of log converts to
 * UTF-8 for the string_view one, and the exception_ptr overload of exceptionText rethrows to reach
 * the other.
 */
#include "utils/log.h"

#include <cstdio>

namespace tenvo {
void log(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  log(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void log(std::string_view line) {
  // The precision limits the read, since a string_view need not end in a zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}
}  // namespace tenvo

namespace tenvo {
QString exceptionText(const std::exception& error) {
  const char* what = error.what();
  return what && *what ? QString::fromUtf8(what) : QStringLiteral("unknown exception");
}

QString exceptionText(std::exception_ptr error) {
  // rethrow_exception must not be given a null pointer.
  if (!error) return QStringLiteral("no exception");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return exceptionText(e);
  } catch (...) {
  }
  return QStringLiteral("unknown exception");
}
}  // namespace tenvo
