#pragma once
// Diagnostics: one plain line on stderr. Never pass tokens, passwords or codes.

#include <QString>
#include <string_view>

namespace tenvo {
void log(const QString& line);
void log(std::string_view line);
inline void log(const char* line) { log(std::string_view(line)); }
}  // namespace tenvo

#include <exception>

namespace tenvo {
// What the log gets of a caught exception: its what(), or "unknown exception" when it has none.
QString exceptionText(std::exception_ptr error);
QString exceptionText(const std::exception& error);
}  // namespace tenvo
