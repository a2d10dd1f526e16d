/*
 * Builds the contact entries of an edition: email alone for oversea, otherwise two social accounts
 * followed by the same email entry.
 */
#include "utils/contact_way.h"

#include "utils/env.h"
#include "utils/service_config.h"

QList<ContactWay> ContactWay::contactWayList(const BuildEnvironment& env) {
  const ContactWay email{
      QStringLiteral("Email"), QString::fromLatin1(service_config::kSupportEmail), {}, {}, QStringLiteral("email")};
  if (env.pubLocal() == PubLocal::oversea) return {email};
  const QString account = QString::fromLatin1(service_config::kWechatSupportAccount);
  // Both social entries show one account name; the first adds a QR card, the second a page link.
  return {
      {QStringLiteral("微信"), account, {}, QStringLiteral("assets/image/wechatcard.png"), QStringLiteral("wechat")},
      {QStringLiteral("微博"), account, QString::fromLatin1(service_config::kWeiboPage), {}, QStringLiteral("weibo")},
      email,
  };
}

QList<ContactWay> ContactWay::contactWayList() { return contactWayList(ENV::instance()); }
