#pragma once
// Secret values (sign-in tokens) under text keys: the desktop's Secret Service through QtKeychain. Without a
// Secret Service the values live in memory for this session only, never in a plain file, and the listener
// set with onNotPersistent is told once, when a value that should be kept is written. UI thread only.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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
  static void tellNotKept();
  QString service_;
  std::unique_ptr<MemorySecureStore> memory_;
};
