#pragma once
// Secret values (sign-in tokens) under text keys: the desktop's Secret Service through QtKeychain. Without a
// Secret Service the values live in memory for this session only, never in a plain file, and the listener
// set with onNotPersistent is told once, when a value that should be kept is written. UI thread only.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// The Secret Service is there but did not answer with the value: its collection is locked, or the user
// dismissed the prompt to unlock it. Nothing was read, written or removed; a later call may succeed.
class SecureStoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every call may throw SecureStoreUnavailable.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // An absent value removes the key.
  virtual QCoro::Task<void> write(QString key, std::optional<QString> value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  // False once the values are kept in memory only.
  virtual bool persistent() const = 0;
};

class MemorySecureStore : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, std::optional<QString> value) override;
  QCoro::Task<void> remove(QString key) override;
  bool persistent() const override { return false; }

 private:
  std::map<QString, QString> values_;
};

class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("tenvo"));
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, std::optional<QString> value) override;
  QCoro::Task<void> remove(QString key) override;
  bool persistent() const override { return !memory_; }

  // Called once, when a value is written that only memory can hold.
  static void onNotPersistent(std::function<void()> listener);

 private:
  void fallBack(const QString& why);
  // After a job that failed or found nothing: whether the Secret Service is there with its collection locked.
  QCoro::Task<bool> locked();
  // After a failed job: falls back to memory without a Secret Service, else throws SecureStoreUnavailable.
  QCoro::Task<void> failed(const QString& what, const QString& why);
  static void tellNotKept();
  QString service_;
  std::unique_ptr<MemorySecureStore> memory_;
};
