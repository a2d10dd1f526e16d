#include "utils/log.h"

#include <cstdio>

namespace tenvo {
void log(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  log(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void log(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}
}  // namespace tenvo
