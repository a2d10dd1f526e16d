/*
 * Keeps the tokens of a sign-in in memory slots over the secure store. Token reads and writes pass
 * through readKey, which asks the store only for a missing or stale slot, and writeKey, which
 * fills the slot first and flags it unsaved until the store has taken the value. Access tokens
 * share one key as a JSON map, so changing one rewrites the whole map. A separate mark file, read
 * and written on the thread pool, notes what the store must still lose. Other calls may run during
 * a co_await, so shared state is looked at again after it.
 */
#include "signin_client/token_storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/secure_store.h"
#include "signin_client/crypto.h"
#include "threads/pool.h"
#include "utils/log.h"

namespace {
// The mark file holds this digest in place of the token; comparing digests is enough to recognise
// a token.
QString tokenDigest(const QString& token) { return QString::fromLatin1(signin_crypto::sha256(token.toUtf8()).toHex()); }
}  // namespace

TokenStorage::TokenStorage(std::shared_ptr<SecureStore> store, Clock nowUtc, QString markPath)
    : store_(std::move(store)),
      clock_(nowUtc ? std::move(nowUtc) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      markPath_(markPath.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                         QStringLiteral("/signin-store.json")
                                   : std::move(markPath)) {}

QString TokenStorage::buildAccessTokenKey(const QString& resource, const QStringList& scopes) {
  QStringList sorted = scopes;
  sorted.sort();
  return sorted.join(QLatin1Char(' ')) + QLatin1Char('@') + resource;
}

QCoro::Task<std::optional<QString>> TokenStorage::readKey(QString key) {
  {
    const Slot& slot = slots_[key];
    // The outer optional says whether the key is known at all, the inner one whether it has a
    // value, so a key known to be absent also answers here without the store. A stale slot still
    // answers when its value is newer than the store's or when the store is off limits.
    if (slot.text && (!slot.stale || slot.unsaved || memoryOnly_)) co_return *slot.text;
    if (memoryOnly_) co_return std::nullopt;
  }
  std::optional<QString> text;
  try {
    text = co_await store_->read(key);
  } catch (const SecureStoreUnavailable&) {
    // what this program knew last is the best there is
    const Slot& slot = slots_[key];
    if (!slot.text) throw;
    co_return *slot.text;
  }
  Slot& slot = slots_[key];
  // A value written here during the read and not yet stored is newer than what the store answered,
  // so it stays and is returned instead.
  if (!slot.unsaved && !memoryOnly_) {
    slot.text = text;
    slot.stale = false;
  }
  co_return slot.text ? *slot.text : std::optional<QString>();
}

QCoro::Task<void> TokenStorage::writeKey(QString key, std::optional<QString> text) {
  Slot& slot = slots_[key];
  slot.text = text;
  slot.stale = false;
  // Set before the store is asked: when the write below throws, the flag remains and flush() finds
  // the value.
  slot.unsaved = true;
  if (memoryOnly_) co_return;
  co_await store_->write(key, text);
  Slot& after = slots_[key];
  // Another write may have changed the slot during the await. Only the value the store has just
  // taken may clear the flag; otherwise the newer one would never be flushed.
  if (after.text == std::optional<std::optional<QString>>(text)) after.unsaved = false;
}

QCoro::Task<void> TokenStorage::flush() {
  if (memoryOnly_) co_return;
  // The keys are collected first because the loop below awaits, and slots may be added or changed
  // meanwhile.
  QStringList keys;
  for (const auto& [key, slot] : slots_) {
    if (slot.unsaved) keys << key;
  }
  for (const QString& key : keys) {
    // Read only at the key's turn, so a value changed during an earlier await goes out in its
    // newest form. An empty inner optional is written too, which carries a refused deletion to the
    // store.
    const std::optional<QString> text = slots_[key].text.value_or(std::nullopt);
    try {
      co_await writeKey(key, text);
      tenvo::log(QStringLiteral("sign-in: a value the store refused before is stored now (%1)").arg(key));
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("sign-in: the store still refuses a value: %1").arg(tenvo::exceptionText(e)));
      // One refusal ends the round; this key and the ones after it keep their unsaved flag for the
      // next flush.
      co_return;
    }
  }
}

QCoro::Task<std::optional<IdToken>> TokenStorage::idToken() {
  const auto text = co_await readKey(storage_keys::idToken);
  std::optional<IdToken> token;
  // Noted here and acted on below, since co_await isn't allowed inside a catch handler.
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
  co_return token;
}

QCoro::Task<std::optional<QString>> TokenStorage::refreshToken() {
  auto text = co_await readKey(storage_keys::refreshToken);
  co_return text;
}

QCoro::Task<void> TokenStorage::setIdToken(std::optional<IdToken> token) {
  std::optional<QString> text;
  if (token) text = token->serialization();
  co_await writeKey(storage_keys::idToken, text);
}

QCoro::Task<void> TokenStorage::setRefreshToken(std::optional<QString> token) {
  co_await writeKey(storage_keys::refreshToken, token);
}

std::optional<TokenStorage::TokenMap> TokenStorage::parseMap(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  try {
    const QJsonObject o = json_read::parseObject(text->toUtf8());
    TokenMap m;
    for (auto it = o.begin(); it != o.end(); ++it) {
      // An entry that isn't an object is skipped alone, but an exception from fromJson discards
      // the whole map.
      if (it.value().isObject()) m.emplace(it.key(), AccessToken::fromJson(it.value().toObject()));
    }
    return m;
  } catch (const std::exception&) {
    // an unreadable map counts as none
    return std::nullopt;
  }
}

QCoro::Task<std::optional<TokenStorage::TokenMap>> TokenStorage::accessTokenMap() {
  const auto text = co_await readKey(storage_keys::accessToken);
  co_return parseMap(text);
}

QCoro::Task<void> TokenStorage::saveAccessTokenMap(TokenMap map) {
  QJsonObject o;
  for (const auto& [k, v] : map) o.insert(k, v.toJson());
  co_await writeKey(storage_keys::accessToken, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> TokenStorage::setAccessToken(QString token, qint64 expiresIn, QString resource, QStringList scopes) {
  const QString key = buildAccessTokenKey(resource, scopes);
  std::optional<TokenMap> stored;
  try {
    stored = co_await accessTokenMap();
  } catch (const SecureStoreUnavailable&) {
    // nothing known of the others: this one alone, kept in memory by the write below
  }
  TokenMap map = stored.value_or(TokenMap{});
  QStringList sorted = scopes;
  sorted.sort();
  // Replaces an earlier token of the same scopes and resource. The end is kept as an absolute
  // time: with expiresIn 3600 and the margin of 30, getAccessToken stops handing the token out
  // after 3570 seconds.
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
    try {
      co_await deleteAccessToken(key);
    } catch (const SecureStoreUnavailable&) {
      // removed from memory; the store loses it at the next write
    }
    co_return std::nullopt;
  }
  co_return it->second;
}

QCoro::Task<void> TokenStorage::deleteAccessToken(QString key) {
  auto map = co_await accessTokenMap();
  if (!map || !map->count(key)) co_return;
  map->erase(key);
  if (map->empty()) {
    // The last token takes the key with it, so no empty map stays in the store.
    co_await writeKey(storage_keys::accessToken, std::nullopt);
    co_return;
  }
  co_await saveAccessTokenMap(std::move(*map));
}

QCoro::Task<void> TokenStorage::save(QString accessToken, qint64 expiresIn, std::optional<IdToken> idToken,
                                     std::optional<QString> refreshToken) {
  // one after another: the secure store serialises its jobs anyway; the ID token last, so that a sign-in
  // counts only once it is whole
  QStringList written;
  // Carried out of the handler because the removals below need co_await. If the refresh token is
  // refused, for instance, the access token is already in the store and has to be taken out again.
  std::exception_ptr failure;
  try {
    co_await setAccessToken(accessToken, expiresIn);
    written << storage_keys::accessToken;
    co_await setRefreshToken(refreshToken);
    written << storage_keys::refreshToken;
    co_await setIdToken(idToken);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // the tokens stay in memory, marked unsaved; the store loses what it took of them
  for (const QString& key : written) {
    // Flagged before the removal, so that reads during it keep answering from memory and a later
    // flush() writes the value again.
    slots_[key].unsaved = true;
    try {
      co_await store_->remove(key);
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("sign-in: a part of the sign-in stays in the store: %1").arg(tenvo::exceptionText(e)));
    }
  }
  // The caller gets the failure of the write; a failed removal is only logged and doesn't stop the
  // remaining ones.
  std::rethrow_exception(failure);
}

void TokenStorage::forget() {
  for (auto& [key, slot] : slots_) slot.stale = true;
}

void TokenStorage::keepInMemoryOnly() { memoryOnly_ = true; }

TokenStorage::Held TokenStorage::held() const {
  Held h;
  auto text = [this](const QString& key) -> std::optional<QString> {
    const auto it = slots_.find(key);
    // Absent and never read look the same to the caller: both give none, and the store isn't
    // asked.
    return it == slots_.end() || !it->second.text ? std::nullopt : *it->second.text;
  };
  if (const auto id = text(storage_keys::idToken)) {
    // An unreadable ID token is just left out. Unlike idToken(), this must not clear anything, as
    // the other tokens are still wanted for revoking.
    try {
      h.idToken = IdToken::unverified(*id);
    } catch (const std::exception&) {
    }
  }
  h.refreshToken = text(storage_keys::refreshToken);
  if (const auto map = parseMap(text(storage_keys::accessToken))) {
    for (const auto& [k, v] : *map) h.accessTokens << v.token;
  }
  return h;
}

QCoro::Task<void> TokenStorage::clear() {
  // memory first, whatever the store does
  for (auto& [key, slot] : slots_) {
    if (key == storage_keys::userInfo) continue;
    // The outer optional is filled and the inner one empty, meaning known to be absent, so later
    // reads of the key don't fetch an old value from the store.
    slot = Slot{std::optional<QString>(), false, false};
  }
  // Comes before the removals, so memory-only mode ends even when one of them throws.
  memoryOnly_ = false;
  // the ID token first: without it nothing counts as signed in, whatever a failure leaves
  co_await store_->remove(storage_keys::idToken);
  // A throw here leaves the later keys in the store although memory already counts them as gone;
  // setDiscardPending(true) can note that for the next opening.
  co_await store_->remove(storage_keys::refreshToken);
  co_await store_->remove(storage_keys::accessToken);
}

QCoro::Task<TokenStorage::Mark> TokenStorage::mark() {
  if (mark_) co_return Mark(*mark_);
  // Copied so that the job on the pool thread doesn't touch this object.
  const QString path = markPath_;
  // the job is held in a local: GCC destroys the temporaries of a co_await's operand twice
  auto reading = tenvo::runOnPool([path] {
    QFile f(path);
    // a few hundred bytes at most; anything larger is not ours
    return f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray();
  });
  const QByteArray bytes = co_await reading;
  Mark m;
  // A missing, unreadable or damaged file yields an empty object, and with it a mark that asks for
  // nothing.
  const QJsonObject o = QJsonDocument::fromJson(bytes).object();
  m.discard = o.value(QLatin1String("discard")).toBool();
  for (const QJsonValue& v : o.value(QLatin1String("rotatedAway")).toArray()) {
    if (v.isString() && m.rotatedAway.size() < kRotatedAwayKept) m.rotatedAway << v.toString();
  }
  // A writeMark or another mark() may have finished during the read; what memory holds by then is
  // newer than the file and wins.
  if (!mark_) mark_ = m;
  co_return Mark(*mark_);
}

QCoro::Task<void> TokenStorage::writeMark(Mark m) {
  // Memory is set first, so the mark holds for this run even when the file can't be written.
  mark_ = m;
  const QString path = markPath_;
  QByteArray bytes;
  if (m.discard || !m.rotatedAway.isEmpty()) {
    QJsonObject o;
    o.insert(QLatin1String("discard"), m.discard);
    o.insert(QLatin1String("rotatedAway"), QJsonArray::fromStringList(m.rotatedAway));
    bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
  }
  auto writing = tenvo::runOnPool([path, bytes] {
    // A mark with nothing to note is kept as no file at all, and a file already missing counts as
    // success.
    if (bytes.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old file only at commit(), so an interrupted write leaves the
    // previous mark readable.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
  });
  const bool ok = co_await writing;
  if (!ok) tenvo::log("sign-in: the note of what the secure store owes could not be written");
}

QCoro::Task<bool> TokenStorage::discardPending() {
  const Mark m = co_await mark();
  co_return m.discard;
}

QCoro::Task<void> TokenStorage::setDiscardPending(bool pending) {
  Mark m = co_await mark();
  if (m.discard == pending) co_return;
  m.discard = pending;
  // the store is emptied with it: no kept token is left to compare
  if (!pending) m.rotatedAway.clear();
  co_await writeMark(std::move(m));
}

QCoro::Task<void> TokenStorage::noteRotatedAway(QString refreshToken) {
  Mark m = co_await mark();
  const QString digest = tokenDigest(refreshToken);
  if (m.rotatedAway.contains(digest)) co_return;
  // Newest first, so the limit drops the oldest: with eight digests kept, a ninth pushes out the
  // one noted longest ago.
  m.rotatedAway.prepend(digest);
  while (m.rotatedAway.size() > kRotatedAwayKept) m.rotatedAway.removeLast();
  co_await writeMark(std::move(m));
}

QCoro::Task<bool> TokenStorage::rotatedAway(QString refreshToken) {
  const Mark m = co_await mark();
  co_return m.rotatedAway.contains(tokenDigest(refreshToken));
}
