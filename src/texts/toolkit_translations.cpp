/*
 * Keeps at most one Qt translator installed, held in a function-local static; a call with an
 * application running drops the old one before trying the new locale, so a failed load leaves
 * none.
 */
#include "texts/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "utils/log.h"

bool loadToolkitTranslations(const QString& localeName) {
  static std::unique_ptr<QTranslator> installed;
  if (!QCoreApplication::instance()) return false;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // A prefix test, so "en_GB" also ends here, with the earlier translator already removed.
  if (localeName.startsWith(QLatin1String("en"))) return false;
  auto t = std::make_unique<QTranslator>();
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!t->load(QStringLiteral("qtbase_") + localeName, dir)) {
    tenvo::log(QStringLiteral("texts: no toolkit translation for %1 in %2").arg(localeName, dir));
    return false;
  }
  QCoreApplication::installTranslator(t.get());
  // Qt takes no ownership: if t were destroyed on return, the translator would uninstall itself.
  installed = std::move(t);
  return true;
}
