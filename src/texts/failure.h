#pragma once
// The one failure a user meets: the sentence to show, a text of S with its arguments, and a detail for the
// log. The sentence is looked up when it is shown, in the language of that moment. Any other exception is
// shown as "Unknown error" and its text goes to the log.

#include <QString>
#include <QStringList>
#include <exception>
#include <stdexcept>

#include "texts/s.h"

namespace tenvo {

using Sentence = QString S::*;

class Failure : public std::runtime_error {
 public:
  // args fill the sentence's %1, %2, ...; detail says for the log what went wrong (the sentence when empty)
  explicit Failure(Sentence sentence, QStringList args = {}, const QString& detail = {});

  Sentence sentence() const { return sentence_; }
  const QStringList& args() const { return args_; }
  // The sentence in the current language, its arguments filled in.
  QString text() const;

 private:
  Sentence sentence_;
  QStringList args_;
};

// A text of S with %1, %2, ... replaced in one pass, so an argument holding "%2" stays as it is.
QString fillSentence(Sentence sentence, const QStringList& args);

// What the user reads of a caught exception: a Failure's sentence, otherwise "Unknown error".
QString userText(std::exception_ptr error);

}  // namespace tenvo
