#pragma once
// The preference store: keys and values in an INI file under the application data folder.
// A missing folder is created; a corrupt file is moved aside; when nothing can be written the values live in
// memory for the session. Each case is said in one log line. UI thread only.

#include <QCoroTask>
#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class PreferenceStore {
 public:
  // AppDataLocation/preferences.ini
  static QString defaultPath();
  // Checks and repairs the file off the UI thread, then opens it. Never fails: the worst case is an
  // empty store kept in memory.
  static QCoro::Task<std::unique_ptr<PreferenceStore>> open(const QString& path = defaultPath());

  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  bool contains(const QString& key) const;

  // True when the value reached the file (or the memory store, when that is all there is).
  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, qint64 value);
  bool setString(const QString& key, const QString& value);
  bool remove(const QString& key);

  // False when the values are kept in memory only.
  bool persistent() const { return settings_ != nullptr; }
  const QString& path() const { return path_; }

 private:
  PreferenceStore(QString path, std::unique_ptr<QSettings> settings, QVariantMap memory);
  std::optional<QVariant> raw(const QString& key) const;
  bool write(const QString& key, const QVariant& value);

  QString path_;
  std::unique_ptr<QSettings> settings_;
  QVariantMap memory_;
};

// The global store, set once at start-up; reading it before and setting it twice are programming errors.
PreferenceStore& sharedPreferences();
bool sharedPreferencesReady();
void setSharedPreferences(std::unique_ptr<PreferenceStore> store);
