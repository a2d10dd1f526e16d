/*
 * Finds the message table for a locale name in two steps. initializeMessages picks a built-in
 * table and registers it under the requested and the canonical name; findRegistered later searches
 * only what was registered, trying the same fallback names. Both share one process-wide Registry,
 * which also holds the default locale name and the last lookup.
 */
#include "texts/message_lookup.h"

#include <QRegularExpression>
#include <map>

#include "texts/messages_en.h"
#include "texts/messages_zh_cn.h"

namespace {

// Tables that ship with the program, made on first use and kept.
const MessageLookupByLibrary* builtInTable(const QString& name) {
  if (name == QLatin1String("en")) {
    static const MessageLookupEn en;
    return &en;
  }
  if (name == QLatin1String("zh_CN")) {
    static const MessageLookupZhCN zh;
    return &zh;
  }
  return nullptr;
}

// name, canonical form, first two letters in lower case
QStringList fallbackNames(const QString& name) {
  // From most to least specific: "en-GB" gives "en-GB", "en_GB" and "en", and the last one finds
  // the English table.
  QStringList names{name, canonicalizedLocale(name), name.left(2).toLower()};
  names.removeDuplicates();
  return names;
}

struct Registry {
  bool installed = false;
  std::map<QString, const MessageLookupByLibrary*> tables;
  QString defaultLocale = QStringLiteral("en_US");
  QString lastName;
  const MessageLookupByLibrary* lastTable = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

QString canonicalizedLocale(const QString& name) {
  const QStringList parts = name.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
  // A name with no parts, such as an empty one, comes back unchanged; parts.first() below needs at
  // least one.
  if (parts.isEmpty()) return name;
  QStringList out{parts.first().toLower()};
  for (int i = 1; i < parts.size(); ++i) {
    const QString& p = parts[i];
    if (p.size() == 4) {
      out << p.left(1).toUpper() + p.mid(1).toLower();  // script
    } else {
      out << p.toUpper();  // country or region
    }
  }
  return out.join(QLatin1Char('_'));
}

bool initializeMessages(const QString& localeName) {
  const MessageLookupByLibrary* table = nullptr;
  for (const QString& n : fallbackNames(localeName)) {
    if ((table = builtInTable(n))) break;
  }
  if (!table) return false;
  Registry& r = registry();
  r.installed = true;
  // The first registration of a name stays, and registering it again changes nothing but still
  // answers true.
  if (!r.tables.contains(localeName)) {
    r.tables[localeName] = table;
    r.tables[canonicalizedLocale(localeName)] = table;
  }
  return true;
}

namespace MessageLookup {

const MessageLookupByLibrary* findRegistered(const QString& localeName) {
  Registry& r = registry();
  if (!r.installed) return nullptr;
  // Only a found table is reused; after a miss lastTable is null, so the same name is searched
  // again and can succeed once it has been registered.
  if (r.lastTable && r.lastName == localeName) return r.lastTable;
  const MessageLookupByLibrary* found = nullptr;
  for (const QString& n : fallbackNames(localeName)) {
    if (auto it = r.tables.find(n); it != r.tables.end()) {
      found = it->second;
      break;
    }
  }
  r.lastName = localeName;
  r.lastTable = found;
  return found;
}

QString defaultLocale() { return registry().defaultLocale; }

void setDefaultLocale(const QString& name) {
  Registry& r = registry();
  r.defaultLocale = name;
}

}  // namespace MessageLookup
