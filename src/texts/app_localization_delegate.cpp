/*
 * Turns locale tags into language, script and country parts and picks the supported locale that
 * fits the user's list best. resolveSystem feeds the system's tags through parse and resolve and
 * logs when none has a supported language; load then hands the chosen name to the toolkit's texts
 * and to S. The class keeps no state, so each call works the list out afresh.
 */
#include "texts/app_localization_delegate.h"

#include <QRegularExpression>
#include <map>
#include <optional>

#include "texts/s.h"
#include "texts/toolkit_translations.h"
#include "utils/log.h"

LocaleId LocaleId::parse(const QString& tag) {
  LocaleId id;
  QString t = tag;
  // drop encodings and modifiers of POSIX names ("zh_CN.UTF-8", "sr@latin")
  t = t.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
  const QStringList parts = t.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return id;
  id.language = parts[0].toLower();
  for (int i = 1; i < parts.size(); ++i) {
    const QString& p = parts[i];
    // Parts are told apart by length, and a script counts only before a country. "zh-Hant-TW"
    // gives zh, Hant, TW; a part of another length, or a second country, is ignored.
    if (p.size() == 4 && id.script.isEmpty() && id.country.isEmpty()) {
      id.script = p.left(1).toUpper() + p.mid(1).toLower();
    } else if ((p.size() == 2 || p.size() == 3) && id.country.isEmpty()) {
      id.country = p.toUpper();
    }
  }
  return id;
}

QString LocaleId::name() const {
  QStringList parts{language};
  if (!script.isEmpty()) parts << script;
  if (!country.isEmpty()) parts << country;
  return parts.join(QLatin1Char('_'));
}

QList<LocaleId> AppLocalizationDelegate::supportedLocales() {
  return {LocaleId{QStringLiteral("en"), {}, {}}, LocaleId{QStringLiteral("zh"), {}, QStringLiteral("CN")}};
}

bool AppLocalizationDelegate::isSupported(const LocaleId& locale) {
  for (const LocaleId& s : supportedLocales()) {
    if (s.language == locale.language) return true;
  }
  return false;
}

LocaleId AppLocalizationDelegate::resolve(const QList<LocaleId>& preferred) {
  const QList<LocaleId> supported = supportedLocales();
  if (preferred.isEmpty()) return supported.first();

  // First supported locale per key, as each rule compares them.
  std::map<QString, LocaleId> all, langScript, langCountry, lang, country;
  // try_emplace keeps the first entry for a key, so the order of supportedLocales decides which
  // locale wins when two share a language or a country.
  for (const LocaleId& s : supported) {
    all.try_emplace(s.language + '_' + s.script + '_' + s.country, s);
    langScript.try_emplace(s.language + '_' + s.script, s);
    langCountry.try_emplace(s.language + '_' + s.country, s);
    lang.try_emplace(s.language, s);
    country.try_emplace(s.country, s);
  }

  // Weaker matches are remembered while later locales are tried. For zh_TW then zh_CN, the first
  // gives only a language match, but the next has the same language, so the loop goes on and finds
  // zh_CN exactly. For zh_TW then en_US, the first locale settles it at once with zh_CN.
  std::optional<LocaleId> languageMatch;
  std::optional<LocaleId> countryMatch;
  for (int i = 0; i < preferred.size(); ++i) {
    const LocaleId& user = preferred[i];
    if (auto it = all.find(user.language + '_' + user.script + '_' + user.country); it != all.end()) {
      return it->second;
    }
    if (!user.script.isEmpty()) {
      if (auto it = langScript.find(user.language + '_' + user.script); it != langScript.end()) return it->second;
    }
    if (!user.country.isEmpty()) {
      if (auto it = langCountry.find(user.language + '_' + user.country); it != langCountry.end()) {
        return it->second;
      }
    }
    // Reached when this locale has no closer match, so a language match from an earlier one wins.
    // A closer match here would have returned first: de, zh_TW, en gives en.
    if (languageMatch) return *languageMatch;
    if (auto it = lang.find(user.language); it != lang.end()) {
      languageMatch = it->second;
      const bool nextSameLanguage = i + 1 < preferred.size() && preferred[i + 1].language == user.language;
      if (i == 0 && !nextSameLanguage) return *languageMatch;
    }
    // English is stored under an empty country, so a user locale without a country must not be
    // looked up here. With fr_CN alone, the country leads to zh_CN.
    if (!countryMatch && !user.country.isEmpty()) {
      if (auto it = country.find(user.country); it != country.end()) countryMatch = it->second;
    }
  }
  if (languageMatch) return *languageMatch;
  if (countryMatch) return *countryMatch;
  return supported.first();
}

LocaleId AppLocalizationDelegate::resolve(const QStringList& preferredTags) {
  QList<LocaleId> ids;
  for (const QString& t : preferredTags) {
    LocaleId id = LocaleId::parse(t);
    // A tag that yields no language would only add an empty entry, and as the first one it would
    // stop the next locale from counting as the top preference.
    if (!id.language.isEmpty()) ids << id;
  }
  return resolve(ids);
}

LocaleId AppLocalizationDelegate::resolveSystem() {
  const QStringList tags = QLocale().uiLanguages();
  const LocaleId chosen = resolve(tags);
  bool anySupported = false;
  // Tests languages only, so fr_CN is logged as having no texts although its country still selects
  // zh_CN.
  for (const QString& t : tags) anySupported = anySupported || isSupported(LocaleId::parse(t));
  if (!anySupported) {
    tenvo::log(QStringLiteral("texts: no texts for the system locale %1; showing %2")
                   .arg(tags.isEmpty() ? QStringLiteral("(none)") : tags.join(QLatin1Char(',')), chosen.name()));
  }
  return chosen;
}

const S& AppLocalizationDelegate::load(const LocaleId& locale) {
  // the toolkit's texts first, then the program's
  loadToolkitTranslations(locale.name());
  return S::load(locale.name());
}

QString AppLocalizationDelegate::localeName(const QLocale& locale) {
  const LocaleId id = LocaleId::parse(locale.name());
  // Without a country the script is left out too, unlike in name().
  if (id.country.isEmpty()) return id.language;
  return id.name();
}
