#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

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

// Errors that mean there is no usable store at all, as opposed to a missing entry.
bool noStore(QKeychain::Error e) {
  return e == QKeychain::NoBackendAvailable || e == QKeychain::OtherError || e == QKeychain::AccessDenied ||
         e == QKeychain::NotImplemented;
}

template <typename JobT>
QCoro::Task<void> run(JobT& job) {
  job.setAutoDelete(false);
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
  notPersistentTold() = false;
}

void KeychainSecureStore::fallBack(const QString& why) {
  if (memory_) return;
  memory_ = std::make_unique<MemorySecureStore>();
  tenvo::log(QStringLiteral("secure store: no Secret Service (%1); sign-in is kept for this session only").arg(why));
}

void KeychainSecureStore::tellNotKept() {
  if (!notPersistentTold() && notPersistentListener()) {
    notPersistentTold() = true;
    notPersistentListener()();
  }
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
  if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (noStore(job.error())) {
    fallBack(job.errorString());
    {
      auto result = co_await memory_->read(key);
      co_return result;
    }
  }
  throw std::runtime_error("secure store: read failed");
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
  if (noStore(job.error())) {
    fallBack(job.errorString());
    tellNotKept();
    co_await memory_->write(key, value);
    co_return;
  }
  throw std::runtime_error("secure store: write failed");
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
  if (memory_) {
    co_await memory_->remove(key);
    co_return;
  }
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key);
  co_await run(job);
  if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return;
  if (noStore(job.error())) {
    fallBack(job.errorString());
    co_await memory_->remove(key);
    co_return;
  }
  throw std::runtime_error("secure store: delete failed");
}
