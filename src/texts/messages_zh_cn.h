/*
 * Declares the Chinese table behind the common lookup interface, with its texts in a hash handed
 * out by reference.
 */
#pragma once

#include "texts/message_lookup.h"

// The table of simplified Chinese ("zh_CN").
class MessageLookupZhCN : public MessageLookupByLibrary {
 public:
  MessageLookupZhCN();
  QString localeName() const override { return QStringLiteral("zh_CN"); }
  const QHash<QString, QString>& messages() const override { return messages_; }

 private:
  QHash<QString, QString> messages_;
};
