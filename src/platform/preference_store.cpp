/*
 * Keeps preferences in an INI file and falls back to a map in memory when the file can't be used.
 * open() runs probe() on the pool, then logs its finding and builds the store back in the
 * coroutine. From then on a non-null settings_ decides the mode: raw() serves the getters and
 * write() the setters from either the file or the map. A failed write moves the store from file to
 * memory, and nothing moves it back.
 */
#include "platform/preference_store.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "threads/pool.h"
#include "utils/log.h"
#include "utils/set_once.h"

namespace {

// What the check of the file found; made off the UI thread.
struct Probe {
  bool usable = true;  // the file can be opened by QSettings for reading and writing
  QVariantMap memory;  // values to keep in memory when the file cannot be written
  QString note;        // the one log line, when something was wrong
};

QVariantMap readAll(QSettings& s) {
  QVariantMap out;
  for (const QString& k : s.allKeys()) out.insert(k, s.value(k));
  return out;
}

// Runs on a pool thread, so it touches only its argument and locals and hands the log text back in
// the result. The checks go from the folder to the file's format, its read access, its write
// access and last the folder's write access; the first one that fails decides.
Probe probe(const QString& path) {
  Probe r;
  const QFileInfo file(path);
  const QString dir = file.absolutePath();
  if (!QDir().mkpath(dir)) {
    r.usable = false;
    r.note = QStringLiteral("preferences: cannot create %1; using defaults kept in memory for this session").arg(dir);
    return r;
  }
  if (file.exists()) {
    QSettings check(path, QSettings::IniFormat);
    const QSettings::Status status = check.status();
    if (status == QSettings::FormatError) {
      const QString aside = path + QStringLiteral(".corrupt");
      // QFile::rename() does not overwrite, so an earlier copy has to go first; only the latest
      // corrupt file is kept.
      QFile::remove(aside);
      // After a successful move the result stays usable, and open() starts a new file at the old
      // path. The folder needs no further check, since the rename has just changed it.
      if (QFile::rename(path, aside)) {
        r.note =
            QStringLiteral("preferences: %1 is corrupt; moved it to %2 and started with defaults").arg(path, aside);
      } else {
        r.usable = false;
        r.note =
            QStringLiteral("preferences: %1 is corrupt and cannot be moved; using defaults kept in memory").arg(path);
      }
      return r;
    }
    if (status == QSettings::AccessError || !file.isReadable()) {
      r.usable = false;
      r.note = QStringLiteral("preferences: cannot read %1; using defaults kept in memory for this session").arg(path);
      return r;
    }
    if (!file.isWritable()) {
      r.usable = false;
      // The file can still be read, so the session starts with its values instead of defaults.
      r.memory = readAll(check);
      r.note = QStringLiteral("preferences: %1 is read-only; changes are kept in memory for this session").arg(path);
      return r;
    }
  }
  // QSettings puts a lock file beside the INI file when it saves, so write access to the file
  // alone is not enough.
  if (!QFileInfo(dir).isWritable()) {
    r.usable = false;
    r.note = QStringLiteral("preferences: %1 is not writable; using defaults kept in memory for this session").arg(dir);
  }
  return r;
}

// Values loaded from an INI file come back as strings, while one set in this session may still be
// a bool, so both forms are read. " TRUE " and "1" give true, "0" gives false, and "yes" gives
// none rather than false.
std::optional<bool> toBool(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  const QString s = v.toString().trimmed().toLower();
  if (s == QLatin1String("true") || s == QLatin1String("1")) return true;
  if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
  return std::nullopt;
}

SetOnce<std::unique_ptr<PreferenceStore>>& global() {
  static SetOnce<std::unique_ptr<PreferenceStore>> g("sharedPreferences");
  return g;
}

}  // namespace

QString PreferenceStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.ini");
}

QCoro::Task<std::unique_ptr<PreferenceStore>> PreferenceStore::open(const QString& path) {
  auto probing = tenvo::runOnPool(probe, path);
  const Probe found = co_await probing;
  // a quick check may be done before it is awaited: answer from the event loop all the same, so the caller
  // always goes on before the store is ready
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!found.note.isEmpty()) tenvo::log(found.note);
  std::unique_ptr<QSettings> settings;
  // Without a usable file settings_ stays null, which is what puts the store in memory mode.
  if (found.usable) {
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  }
  co_return std::unique_ptr<PreferenceStore>(new PreferenceStore(path, std::move(settings), found.memory));
}

PreferenceStore::PreferenceStore(QString path, std::unique_ptr<QSettings> settings, QVariantMap memory)
    : path_(std::move(path)), settings_(std::move(settings)), memory_(std::move(memory)) {}

// The single way to read: the map is looked at only when there is no settings_. None means the key
// is absent, which callers can tell from a stored empty value.
std::optional<QVariant> PreferenceStore::raw(const QString& key) const {
  if (settings_) {
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key);
  }
  if (!memory_.contains(key)) return std::nullopt;
  return memory_.value(key);
}

bool PreferenceStore::contains(const QString& key) const { return raw(key).has_value(); }

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
  const auto v = raw(key);
  return v ? toBool(*v) : std::nullopt;
}

// Text is parsed as a whole number: "42" gives 42, while "4x" gives none, the same as a missing
// key.
std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
  const auto v = raw(key);
  if (!v) return std::nullopt;
  bool ok = false;
  const qint64 n = v->toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
  const auto v = raw(key);
  if (!v) return std::nullopt;
  return v->toString();
}

// An invalid value means "remove the key", which lets remove() share the path that handles a
// failed save.
bool PreferenceStore::write(const QString& key, const QVariant& value) {
  if (!settings_) {
    memory_.insert(key, value);
    return true;
  }
  if (value.isValid())
    settings_->setValue(key, value);
  else
    settings_->remove(key);
  // setValue() only changes QSettings' own copy; syncing now makes the status below tell whether
  // this change reached the disk.
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    // the disk refused it (full, or made read-only meanwhile): keep working from memory
    tenvo::log(QStringLiteral("preferences: cannot write %1; changes are kept in memory for this session").arg(path_));
    memory_ = readAll(*settings_);
    // The change is applied again on top of the copied values, so the getters see it even though
    // the caller is told false.
    if (value.isValid())
      memory_.insert(key, value);
    else
      memory_.remove(key);
    settings_.reset();
    return false;
  }
  return true;
}

bool PreferenceStore::setBool(const QString& key, bool value) { return write(key, value); }
bool PreferenceStore::setInt(const QString& key, qint64 value) { return write(key, value); }
bool PreferenceStore::setString(const QString& key, const QString& value) { return write(key, value); }

bool PreferenceStore::remove(const QString& key) {
  // The map returns the number of entries removed, 0 or 1, so removing an absent key also counts
  // as success.
  if (!settings_) return memory_.remove(key) >= 0;
  return write(key, QVariant());
}

PreferenceStore& sharedPreferences() { return *global().get(); }
bool sharedPreferencesReady() { return global().isSet(); }
void setSharedPreferences(std::unique_ptr<PreferenceStore> store) { global().set(std::move(store)); }
