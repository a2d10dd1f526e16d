#include "signin_client/token_storage.h"

#include <QJsonDocument>

#include "platform/secure_store.h"
#include "utils/log.h"

TokenStorage::TokenStorage(std::shared_ptr<SecureStore> store, Clock nowUtc)
    : store_(std::move(store)),
      clock_(nowUtc ? std::move(nowUtc) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QString TokenStorage::buildAccessTokenKey(const QString& resource, const QStringList& scopes) {
  QStringList sorted = scopes;
  sorted.sort();
  return sorted.join(QLatin1Char(' ')) + QLatin1Char('@') + resource;
}

QCoro::Task<std::optional<IdToken>> TokenStorage::idToken() {
  // copies: co_return moves from the lvalues it is given
  if (idToken_) co_return std::optional<IdToken>(*idToken_);
  const auto text = co_await store_->read(storage_keys::idToken);
  std::optional<IdToken> token;
  bool unreadable = false;
  if (text) {
    try {
      token = IdToken::unverified(*text);
    } catch (const std::exception&) {
      unreadable = true;
    }
  }
  if (unreadable) {
    // without it the sign-in cannot be restored, so the tokens beside it (and an oversized value) go too
    tenvo::log("sign-in: the kept ID token is unreadable; the kept sign-in is removed");
    co_await clear();
    co_return std::nullopt;
  }
  idToken_ = token;
  co_return token;
}

QCoro::Task<std::optional<QString>> TokenStorage::refreshToken() {
  if (refreshToken_) co_return std::optional<QString>(*refreshToken_);
  const auto text = co_await store_->read(storage_keys::refreshToken);
  refreshToken_ = text;
  co_return text;
}

QCoro::Task<void> TokenStorage::setIdToken(std::optional<IdToken> token) {
  idToken_ = token;
  std::optional<QString> text;
  if (token) text = token->serialization();
  co_await store_->write(storage_keys::idToken, text);
}

QCoro::Task<void> TokenStorage::setRefreshToken(std::optional<QString> token) {
  refreshToken_ = token;
  co_await store_->write(storage_keys::refreshToken, token);
}

QCoro::Task<std::optional<TokenStorage::TokenMap>> TokenStorage::accessTokenMap() {
  if (accessTokens_) co_return std::optional<TokenMap>(*accessTokens_);
  const auto text = co_await store_->read(storage_keys::accessToken);
  std::optional<TokenMap> map;
  if (text) {
    try {
      const QJsonObject o = json_read::parseObject(text->toUtf8());
      TokenMap m;
      for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isObject()) m.emplace(it.key(), AccessToken::fromJson(it.value().toObject()));
      }
      map = std::move(m);
    } catch (const std::exception&) {
      // an unreadable map counts as none
    }
  }
  accessTokens_ = map;
  co_return map;
}

QCoro::Task<void> TokenStorage::saveAccessTokenMap(TokenMap map) {
  QJsonObject o;
  for (const auto& [k, v] : map) o.insert(k, v.toJson());
  accessTokens_ = map;
  co_await store_->write(storage_keys::accessToken, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> TokenStorage::setAccessToken(QString token, qint64 expiresIn, QString resource, QStringList scopes) {
  const QString key = buildAccessTokenKey(resource, scopes);
  const auto stored = co_await accessTokenMap();
  TokenMap map = stored.value_or(TokenMap{});
  QStringList sorted = scopes;
  sorted.sort();
  map[key] = AccessToken{token, sorted.join(QLatin1Char(' ')), now().toUTC().addSecs(expiresIn)};
  co_await saveAccessTokenMap(std::move(map));
}

QCoro::Task<std::optional<AccessToken>> TokenStorage::getAccessToken(QString resource, QStringList scopes) {
  const QString key = buildAccessTokenKey(resource, scopes);
  const auto map = co_await accessTokenMap();
  if (!map) co_return std::nullopt;
  auto it = map->find(key);
  if (it == map->end()) co_return std::nullopt;
  if (it->second.isExpired(now().toUTC(), kExpiryMarginSeconds)) {
    co_await deleteAccessToken(key);
    co_return std::nullopt;
  }
  co_return it->second;
}

QCoro::Task<void> TokenStorage::deleteAccessToken(QString key) {
  auto map = co_await accessTokenMap();
  if (!map || !map->count(key)) co_return;
  map->erase(key);
  if (map->empty()) {
    accessTokens_.reset();
    co_await store_->remove(storage_keys::accessToken);
    co_return;
  }
  co_await saveAccessTokenMap(std::move(*map));
}

QCoro::Task<void> TokenStorage::save(QString accessToken, qint64 expiresIn, std::optional<IdToken> idToken,
                                     std::optional<QString> refreshToken) {
  // one after another: the secure store serialises its jobs anyway, and a failure stops at its step
  co_await setAccessToken(accessToken, expiresIn);
  co_await setRefreshToken(refreshToken);
  co_await setIdToken(idToken);
}

void TokenStorage::forget() {
  idToken_.reset();
  refreshToken_.reset();
  accessTokens_.reset();
}

QCoro::Task<void> TokenStorage::clear() {
  idToken_ = std::optional<IdToken>();
  refreshToken_ = std::optional<QString>();
  accessTokens_ = std::optional<TokenMap>();
  // the ID token first: without it nothing counts as signed in, whatever a failure leaves
  co_await store_->remove(storage_keys::idToken);
  co_await store_->remove(storage_keys::refreshToken);
  co_await store_->remove(storage_keys::accessToken);
}
