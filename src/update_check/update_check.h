#pragma once
// The update check: asks the maker's server for the newest version and offers it. A declined offer silences
// the automatic check for ten days. The dialogs, the preference and the clock come from the host. UI thread.

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "utils/env.h"

struct AppInfo {
  QString version;
  QJsonObject versionDesc;
  QString currentVersion;
  QString downUrl;

  // From the payload under "data"; fails with AnswerFormatException on a missing or mistyped key or a version
  // that is not decimal numbers joined by dots.
  static AppInfo fromJson(const QJsonObject& data, const QString& currentVersion);
  // Throws std::invalid_argument unless both are decimal numbers joined by single dots, whole.
  bool hasUpdate() const;
  static int compareVersions(const QString& a, const QString& b);
  QString upgradeLink(InstallChannel channel) const;
};

// "zh_cn" for Chinese locales, else "en_us".
QString standardLangcode(const QString& localeName);

inline constexpr qint64 kUpdateSilenceMs = 864000000;  // ten days
inline const QString kLastUpdateCheckKey = QStringLiteral("last_update_check_time");

struct UpdateCheckHost {
  std::function<qint64()> nowMs;
  std::function<std::optional<qint64>()> lastCheck;
  std::function<void(qint64)> setLastCheck;
  std::function<void()> removeLastCheck;
  std::function<QString()> localeName;
  std::function<QCoro::Task<AppInfo>()> appInfoCheck;
  InstallChannel installChannel = InstallChannel::direct;
  // the global dialog's forms; each takes the place of the one before
  std::function<void()> showChecking;
  std::function<void()> showError;
  std::function<void()> showNewest;
  // "New version" with the message; true for Update
  std::function<QCoro::Task<bool>(QString message)> askUpdate;
  std::function<void()> closeDialog;
  std::function<void(QUrl)> openExternal;
};

// GET apiEndpoint + "/public/tenvo/info?ver=<running version>" without the bearer token.
QCoro::Task<AppInfo> appInfoCheck(QString apiEndpoint, QString runningVersion);

// One request at a time: an automatic check while one runs returns at once; a forced one waits for the running
// check and shows its result (progress, then the error or the latest-version message) as its own.
QCoro::Task<void> checkVersion(UpdateCheckHost& host, bool force = false, bool quite = true);
