#pragma once
// The texts of the current language: S::current().Adjust. UI thread only.

#include <QLocale>
#include <QString>

#include "texts/text_keys.h"

class S {
 public:
#define TENVO_S_MEMBER(member, key, en) QString member;
  TENVO_TEXT_KEYS(TENVO_S_MEMBER)
#undef TENVO_S_MEMBER

  // The texts made by the last load. Before any load, loads the texts of the system's locale.
  static const S& current();
  // Loads the texts of a locale name ("en", "zh_CN", "en_GB", ...) and makes them current.
  // A name without a table of its own or of its language gives the English texts.
  static const S& load(const QString& localeName);
  static const S& load(const QLocale& locale);
  // Whether any load has happened yet.
  static bool loaded();

  // What stands between two words put together: a space, or nothing in Chinese.
  QString wordGap() const { return langCode.startsWith(QLatin1String("zh")) ? QString() : QStringLiteral(" "); }

 private:
  S() = default;
};
