/*
 * Fills the English table by expanding the key list into one insert per key.
 */
#include "texts/messages_en.h"

#include "texts/text_keys.h"

MessageLookupEn::MessageLookupEn() {
#define TENVO_EN_ENTRY(member, key, en) messages_.insert(QStringLiteral(key), QString::fromUtf8(en));
  TENVO_TEXT_KEYS(TENVO_EN_ENTRY)
#undef TENVO_EN_ENTRY
}
