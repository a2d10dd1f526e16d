#pragma once
// The kept sign-in: ID token, refresh token and the access tokens by key, cached in memory over the secure
// store. UI thread only.

#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "signin_client/id_token.h"
#include "signin_client/interfaces.h"

class SecureStore;

namespace storage_keys {
inline const QString idToken = QStringLiteral("logto_id_token");
inline const QString refreshToken = QStringLiteral("logto_refresh_token");
inline const QString accessToken = QStringLiteral("logto_access_token");
inline const QString userInfo = QStringLiteral("logtoUserInfo");
}  // namespace storage_keys

class TokenStorage {
 public:
  using Clock = std::function<QDateTime()>;
  // An access token counts as expired this long before its end.
  static constexpr int kExpiryMarginSeconds = 30;

  TokenStorage(std::shared_ptr<SecureStore> store, Clock nowUtc = {});

  // Scopes sorted ascending and joined by one blank, "@", the resource.
  static QString buildAccessTokenKey(const QString& resource, const QStringList& scopes);

  // An ID token that cannot be read removes the whole kept sign-in.
  QCoro::Task<std::optional<IdToken>> idToken();
  QCoro::Task<std::optional<QString>> refreshToken();
  QCoro::Task<void> setIdToken(std::optional<IdToken> token);
  QCoro::Task<void> setRefreshToken(std::optional<QString> token);
  QCoro::Task<void> setAccessToken(QString token, qint64 expiresIn, QString resource = {}, QStringList scopes = {});
  // None when absent or expired; an expired entry is deleted.
  QCoro::Task<std::optional<AccessToken>> getAccessToken(QString resource = {}, QStringList scopes = {});
  QCoro::Task<void> save(QString accessToken, qint64 expiresIn, std::optional<IdToken> idToken,
                         std::optional<QString> refreshToken);
  // Drops the tokens; the kept user information stays.
  QCoro::Task<void> clear();
  // Drops what is cached in memory: the next reads go to the store, which another program may have changed.
  void forget();

  SecureStore& store() { return *store_; }
  QDateTime now() const { return clock_(); }

 private:
  using TokenMap = std::map<QString, AccessToken>;
  QCoro::Task<std::optional<TokenMap>> accessTokenMap();
  QCoro::Task<void> saveAccessTokenMap(TokenMap map);
  QCoro::Task<void> deleteAccessToken(QString key);

  std::shared_ptr<SecureStore> store_;
  Clock clock_;
  std::optional<std::optional<IdToken>> idToken_;
  std::optional<std::optional<QString>> refreshToken_;
  std::optional<std::optional<TokenMap>> accessTokens_;
};
