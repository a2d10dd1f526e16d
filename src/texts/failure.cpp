/*
 * Carries a failure as a pointer to a member of S plus arguments, so the user's sentence is built
 * from the current texts when asked for. The what() text is fixed at construction and goes to the
 * log, where userText writes it before returning the sentence.
 */
#include "texts/failure.h"

#include "utils/log.h"

namespace tenvo {

namespace {
std::string detailOf(Sentence sentence, const QStringList& args, const QString& detail) {
  return (detail.isEmpty() ? fillSentence(sentence, args) : detail).toStdString();
}
}  // namespace

Failure::Failure(Sentence sentence, QStringList args, const QString& detail)
    : std::runtime_error(detailOf(sentence, args, detail)), sentence_(sentence), args_(std::move(args)) {}

QString Failure::text() const { return fillSentence(sentence_, args_); }

QString fillSentence(Sentence sentence, const QStringList& args) {
  const QString& pattern = S::current().*sentence;
  QString out;
  out.reserve(pattern.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
      qsizetype end = i + 1;
      int index = 0;
      // Stopping once index reaches 100 keeps it at 999 or less, so a long run of digits cannot
      // overflow.
      while (end < pattern.size() && pattern[end].isDigit() && index < 100)
        index = index * 10 + pattern[end++].digitValue();
      // A number without an argument stays as written: with one argument, "%1 of %2" fills %1 and
      // keeps "%2".
      if (index >= 1 && index <= args.size()) {
        out += args[index - 1];
        i = end - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

QString userText(std::exception_ptr error) {
  if (!error) return S::current().unknownError;
  try {
    std::rethrow_exception(error);
  } catch (const Failure& f) {
    log(QStringLiteral("failure: ") + QString::fromUtf8(f.what()));
    return f.text();
  } catch (...) {
    log(QStringLiteral("failure: ") + exceptionText(std::current_exception()));
  }
  return S::current().unknownError;
}

}  // namespace tenvo
