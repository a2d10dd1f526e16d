#pragma once
// Chooses the language of the texts from the system's preferred locales and loads it.

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

class S;

// A locale as language, script and country codes ("zh", "Hant", "TW"); empty parts are absent.
struct LocaleId {
  QString language;
  QString script;
  QString country;

  // Parses "zh-Hant-TW", "zh_CN", "en".
  static LocaleId parse(const QString& tag);
  // "zh_CN", "en", "zh_Hant_TW"
  QString name() const;
  bool operator==(const LocaleId&) const = default;
};

class AppLocalizationDelegate {
 public:
  // In order: en, zh_CN. The first is the default.
  static QList<LocaleId> supportedLocales();
  // True for any English or Chinese locale, whatever its country or script.
  static bool isSupported(const LocaleId& locale);
  // The supported locale for the preferred ones, best match first (language, script and country;
  // language and script; language and country; language; country; else English).
  static LocaleId resolve(const QList<LocaleId>& preferred);
  static LocaleId resolve(const QStringList& preferredTags);
  // The supported locale for the preferred languages of the default locale (the system's unless the program set
  // one); logs one line when none of them has texts.
  static LocaleId resolveSystem();
  // Loads the toolkit's texts and the program's texts of a supported locale.
  static const S& load(const LocaleId& locale);

  // "en" when the country is empty, else the parts joined with underscores.
  static QString localeName(const QLocale& locale);
};
