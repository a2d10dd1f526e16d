#pragma once

#include "texts/message_lookup.h"

// The English table ("en"): the text of every key.
class MessageLookupEn : public MessageLookupByLibrary {
 public:
  MessageLookupEn();
  QString localeName() const override { return QStringLiteral("en"); }
  const QHash<QString, QString>& messages() const override { return messages_; }

 private:
  QHash<QString, QString> messages_;
};
