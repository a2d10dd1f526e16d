/*
 * Copies the text one code point at a time, counting base characters and the marks since the last
 * one. Marks over the limit are dropped silently; only a base character too many ends the copy and
 * adds the ellipsis.
 */
#include "utils/outside_text.h"

#include <QStringView>

namespace {
bool isMark(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}
}  // namespace

QString boundedOutsideText(const QString& text, int maxChars, int maxMarks) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size(), qsizetype(maxChars) * (maxMarks + 1) * 2));
  int chars = 0;
  int marks = 0;
  bool cut = false;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    // one code point, a surrogate pair whole
    qsizetype len = 1;
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      len = 2;
    }
    // A mark at the very start has no base, so it counts as a character itself.
    if (isMark(c) && chars > 0) {
      if (++marks <= maxMarks) out.append(QStringView(text).mid(i, len));
    } else {
      // Checked only when another character arrives, so text of exactly maxChars keeps its last
      // marks and gets no ellipsis.
      if (chars == maxChars) {
        cut = true;
        break;
      }
      ++chars;
      marks = 0;
      out.append(QStringView(text).mid(i, len));
    }
    i += len;
  }
  if (cut) out.append(QChar(0x2026));
  return out;
}
