/*
 * Builds a complete set of texts for each load and appends it to a list whose last entry is the
 * current one. A first call to current() triggers a load for the system's locale.
 */
#include "texts/s.h"

#include <memory>
#include <vector>

#include "texts/app_localization_delegate.h"
#include "texts/message_lookup.h"
#include "texts/messages_en.h"

namespace {
// Every S ever made stays alive, so a reference taken before a reload never dangles.
std::vector<std::unique_ptr<S>>& allTexts() {
  static std::vector<std::unique_ptr<S>> v;
  return v;
}
}  // namespace

bool S::loaded() { return !allTexts().empty(); }

const S& S::current() {
  if (!loaded()) AppLocalizationDelegate::load(AppLocalizationDelegate::resolveSystem());
  return *allTexts().back();
}

const S& S::load(const QString& localeName) {
  const QString name = canonicalizedLocale(localeName);
  // Must come before findRegistered, which sees only registered tables.
  initializeMessages(name);
  MessageLookup::setDefaultLocale(name);

  const MessageLookupByLibrary* table = MessageLookup::findRegistered(name);
  // The constructor is private, so std::make_unique could not call it.
  auto texts = std::unique_ptr<S>(new S());
  auto pick = [table](const char* key, const char* en) {
    const QString k = QString::fromLatin1(key);
    // Without a table or the key, the English text from the key list is used, so no member is left
    // unset.
    if (table && table->contains(k)) return table->lookup(k);
    return QString::fromUtf8(en);
  };
#define TENVO_S_FILL(member, key, en) texts->member = pick(key, en);
  TENVO_TEXT_KEYS(TENVO_S_FILL)
#undef TENVO_S_FILL
  allTexts().push_back(std::move(texts));
  return *allTexts().back();
}

const S& S::load(const QLocale& locale) { return load(AppLocalizationDelegate::localeName(locale)); }
