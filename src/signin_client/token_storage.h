#pragma once
// The kept sign-in: ID token, refresh token and the access tokens by key, cached in memory over the secure
// store. The store may refuse a call at any time (a locked keyring): what was written here stays in memory
// and is written again later, and what the store must lose the next time it opens is noted in a small file
// beside it, with no secret in it. UI thread only.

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
  // How many refresh tokens known to be rotated away the mark keeps.
  static constexpr int kRotatedAwayKept = 8;

  // markPath: the file of what the store owes (the application data folder's "signin-store.json" when empty)
  TokenStorage(std::shared_ptr<SecureStore> store, Clock nowUtc = {}, QString markPath = {});

  // Scopes sorted ascending and joined by one blank, "@", the resource.
  static QString buildAccessTokenKey(const QString& resource, const QStringList& scopes);

  // An ID token that cannot be read removes the whole kept sign-in.
  QCoro::Task<std::optional<IdToken>> idToken();
  QCoro::Task<std::optional<QString>> refreshToken();
  // The writes keep the value in memory whatever the store does, and throw what the store threw; the value is
  // written again by flush().
  QCoro::Task<void> setIdToken(std::optional<IdToken> token);
  QCoro::Task<void> setRefreshToken(std::optional<QString> token);
  QCoro::Task<void> setAccessToken(QString token, qint64 expiresIn, QString resource = {}, QStringList scopes = {});
  // None when absent or expired; an expired entry is deleted.
  QCoro::Task<std::optional<AccessToken>> getAccessToken(QString resource = {}, QStringList scopes = {});
  // All or nothing: when a write fails, what this call wrote is removed again and the failure is thrown.
  QCoro::Task<void> save(QString accessToken, qint64 expiresIn, std::optional<IdToken> idToken,
                         std::optional<QString> refreshToken);
  // Drops the tokens; the kept user information stays.
  QCoro::Task<void> clear();
  // The next reads go to the store, which another program may have changed; a value written here and not yet
  // stored stays, and so does every value while the store cannot be read.
  void forget();
  // Writes again what the store refused before; a refusal is kept for the next time.
  QCoro::Task<void> flush();

  // A sign-in that could not be stored: from here until clear() the tokens live in memory only and the store
  // is not touched.
  void keepInMemoryOnly();
  bool inMemoryOnly() const { return memoryOnly_; }

  // Every token held in memory, whatever the store holds: what a sign-out revokes.
  struct Held {
    std::optional<IdToken> idToken;
    std::optional<QString> refreshToken;
    QStringList accessTokens;
  };
  Held held() const;

  // The store holds a sign-in that is over (a sign-out or a new sign-in could not remove it): it is revoked
  // and removed the next time the store opens, before anything reads it.
  QCoro::Task<bool> discardPending();
  QCoro::Task<void> setDiscardPending(bool pending);
  // Refresh tokens this program presented and the service replaced, while the store may still hold them.
  QCoro::Task<void> noteRotatedAway(QString refreshToken);
  QCoro::Task<bool> rotatedAway(QString refreshToken);

  SecureStore& store() { return *store_; }
  QDateTime now() const { return clock_(); }

 private:
  using TokenMap = std::map<QString, AccessToken>;
  struct Slot {
    std::optional<std::optional<QString>> text;  // none: not read yet
    bool stale = false;                          // the store may hold another value
    bool unsaved = false;                        // written here, not yet in the store
  };
  struct Mark {
    bool discard = false;
    QStringList rotatedAway;  // SHA-256 of each token, in hex
  };
  QCoro::Task<std::optional<QString>> readKey(QString key);
  QCoro::Task<void> writeKey(QString key, std::optional<QString> text);
  QCoro::Task<std::optional<TokenMap>> accessTokenMap();
  QCoro::Task<void> saveAccessTokenMap(TokenMap map);
  QCoro::Task<void> deleteAccessToken(QString key);
  QCoro::Task<Mark> mark();
  QCoro::Task<void> writeMark(Mark mark);
  static std::optional<TokenMap> parseMap(const std::optional<QString>& text);

  std::shared_ptr<SecureStore> store_;
  Clock clock_;
  QString markPath_;
  std::map<QString, Slot> slots_;
  bool memoryOnly_ = false;
  std::optional<Mark> mark_;
};
