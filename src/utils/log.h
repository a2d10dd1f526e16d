#pragma once
// Diagnostics: one plain line on stderr. Never pass tokens, passwords or codes.

#include <QString>
#include <string_view>

namespace tenvo {
void log(const QString& line);
void log(std::string_view line);
inline void log(const char* line) { log(std::string_view(line)); }
}  // namespace tenvo
