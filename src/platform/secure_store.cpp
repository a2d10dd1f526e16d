/*
 * Keeps secret values in the desktop keyring through QtKeychain jobs and turns to a map in memory
 * when the session bus has no Secret Service. KeychainSecureStore looks at memory_ first; while it
 * is null, read, write and remove run a job and hand an error to failed(). That either throws or
 * returns with memory_ set, which is why the callers use memory_ right after it without a test. A
 * job that finds nothing is checked with locked() before its answer is believed. The listener and
 * its told flag are shared by the stores of the process.
 */
#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "utils/log.h"

namespace {
std::function<void()>& notPersistentListener() {
  static std::function<void()> fn;
  return fn;
}
bool& notPersistentTold() {
  static bool told = false;
  return told;
}

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

struct BusCall {
  QString service, path, interface, method;
  QVariantList args;
};

// A timeout after 5000 ms or a bus error comes back as an error message, not an exception, so
// callers test the result with answered() before they read its arguments.
QCoro::Task<QDBusMessage> callBus(BusCall call) {
  QDBusMessage m = QDBusMessage::createMethodCall(call.service, call.path, call.interface, call.method);
  m.setArguments(call.args);
  QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(m, 5000));
  if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
  co_return watcher.reply();
}

bool answered(const QDBusMessage& m) { return m.type() == QDBusMessage::ReplyMessage && !m.arguments().isEmpty(); }

// Whether the Secret Service runs on the session bus.
QCoro::Task<bool> secretServiceRuns() {
  if (!QDBusConnection::sessionBus().isConnected()) co_return false;
  BusCall call{QStringLiteral("org.freedesktop.DBus"),
               QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus"),
               QStringLiteral("NameHasOwner"),
               {kSecrets}};
  const QDBusMessage r = co_await callBus(std::move(call));
  // No answer counts as not running, which makes failed() fall back to memory.
  co_return answered(r) && r.arguments().first().toBool();
}
template <typename JobT>
QCoro::Task<void> run(JobT& job) {
  // The job is a local of the calling coroutine, which still reads its error and text after the
  // end, so QtKeychain must not delete it.
  job.setAutoDelete(false);
  // Without a secure backend the job then ends in an error, which leads to failed(), instead of
  // storing plain text.
  job.setInsecureFallback(false);
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
}
}  // namespace

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  std::optional<QString> value;
  if (auto it = values_.find(key); it != values_.end()) value = it->second;
  co_return value;
}

QCoro::Task<void> MemorySecureStore::write(QString key, std::optional<QString> value) {
  if (value) {
    values_[key] = *value;
  } else {
    values_.erase(key);
  }
  co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
  values_.erase(key);
  co_return;
}

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

void KeychainSecureStore::onNotPersistent(std::function<void()> listener) {
  notPersistentListener() = std::move(listener);
  // A new listener is told afresh, even if the one before it was already called.
  notPersistentTold() = false;
}

void KeychainSecureStore::fallBack(const QString& why) {
  // Two overlapping operations can both fail; a new map for the second would lose the value the
  // first has just stored. Nothing sets memory_ back to null, so the store stays in memory for the
  // rest of its life.
  if (memory_) return;
  memory_ = std::make_unique<MemorySecureStore>();
  tenvo::log(QStringLiteral("secure store: no Secret Service (%1); sign-in is kept for this session only").arg(why));
}

void KeychainSecureStore::tellNotKept() {
  if (!notPersistentTold() && notPersistentListener()) {
    // Set before the call, so a listener that itself writes a value is not called again.
    notPersistentTold() = true;
    notPersistentListener()();
  }
}

// Asks which collection the alias "default" names, then reads that collection's Locked property. A
// missing service, alias or answer gives false, and the caller then takes the job's result as it
// stands.
QCoro::Task<bool> KeychainSecureStore::locked() {
  const bool runs = co_await secretServiceRuns();
  if (!runs) co_return false;
  BusCall aliasCall{kSecrets,
                    QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"),
                    QStringLiteral("ReadAlias"),
                    {QStringLiteral("default")}};
  const QDBusMessage alias = co_await callBus(std::move(aliasCall));
  if (!answered(alias)) co_return false;
  const QString collection = qvariant_cast<QDBusObjectPath>(alias.arguments().first()).path();
  // The path "/" is the Secret Service's way to say that the alias names no collection.
  if (collection.isEmpty() || collection == QLatin1String("/")) co_return false;
  BusCall lockedCall{kSecrets,
                     collection,
                     QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"),
                     {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}};
  const QDBusMessage r = co_await callBus(std::move(lockedCall));
  // Get wraps the value in a D-Bus variant, which has to be opened before the bool can be read.
  co_return answered(r) && qvariant_cast<QDBusVariant>(r.arguments().first()).variant().toBool();
}

// Both arguments are references used after a wait; the callers await this in the same expression
// that makes the strings, which keeps them alive.
QCoro::Task<void> KeychainSecureStore::failed(const QString& what, const QString& why) {
  const bool runs = co_await secretServiceRuns();
  if (!runs) {
    fallBack(why);
    co_return;
  }
  tenvo::log(QStringLiteral("secure store: %1 refused: %2").arg(what, why));
  throw SecureStoreUnavailable("secure store: " + what.toStdString() + " refused");
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  if (memory_) {
    auto result = co_await memory_->read(key);
    co_return result;
  }
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(key);
  co_await run(job);
  if (job.error() == QKeychain::NoError) co_return job.textData();
  if (job.error() == QKeychain::EntryNotFound) {
    // a locked collection hides its items: nothing found there says nothing
    const bool shut = co_await locked();
    if (shut) throw SecureStoreUnavailable("secure store: the keyring is locked");
    co_return std::nullopt;
  }
  // Coming back from here means memory_ exists; unless another call has filled it, the read below
  // gives nullopt.
  co_await failed(QStringLiteral("read"), job.errorString());
  {
    auto result = co_await memory_->read(key);
    co_return result;
  }
}

QCoro::Task<void> KeychainSecureStore::write(QString key, std::optional<QString> value) {
  if (!value) {
    co_await remove(key);
    co_return;
  }
  if (memory_) {
    tellNotKept();
    co_await memory_->write(key, value);
    co_return;
  }
  QKeychain::WritePasswordJob job(service_);
  job.setKey(key);
  job.setTextData(*value);
  co_await run(job);
  if (job.error() == QKeychain::NoError) co_return;
  co_await failed(QStringLiteral("write"), job.errorString());
  tellNotKept();
  co_await memory_->write(key, value);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
  if (memory_) {
    co_await memory_->remove(key);
    co_return;
  }
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key);
  co_await run(job);
  if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
    // a locked collection hides its items from the delete too, which then ends without error
    const bool shut = co_await locked();
    if (shut) throw SecureStoreUnavailable("secure store: the keyring is locked");
    co_return;
  }
  co_await failed(QStringLiteral("delete"), job.errorString());
  // No notice to the listener here: a removal leaves no value that should be kept.
  co_await memory_->remove(key);
}
