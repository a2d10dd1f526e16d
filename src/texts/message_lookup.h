#pragma once
// The message tables of the program and the process-wide registry that finds one for a locale name.
// UI thread only.

#include <QHash>
#include <QString>

// One language's table: key -> text. Plain texts, no placeholders.
class MessageLookupByLibrary {
 public:
  virtual ~MessageLookupByLibrary() = default;
  virtual QString localeName() const = 0;
  virtual const QHash<QString, QString>& messages() const = 0;
  // The text of a key; a null string when the table lacks it.
  QString lookup(const QString& key) const { return messages().value(key); }
  bool contains(const QString& key) const { return messages().contains(key); }
};

// "zh-cn" -> "zh_CN", "en" -> "en", "zh_Hant_tw" -> "zh_Hant_TW".
QString canonicalizedLocale(const QString& name);

// Registers the table for a locale name (itself, its canonical form or its first two letters);
// false, with nothing registered, when no table fits.
bool initializeMessages(const QString& localeName);

namespace MessageLookup {
// The table registered for a name by the same fallback as initializeMessages, or null.
const MessageLookupByLibrary* findRegistered(const QString& localeName);
// The name set by the last load of the texts; "en_US" before any load.
QString defaultLocale();
void setDefaultLocale(const QString& name);
}  // namespace MessageLookup
