#include "update_check/update_check.h"

#include <QJsonDocument>
#include <stdexcept>

#include "signin_client/account_manager.h"
#include "signin_client/exceptions.h"
#include "signin_client/interfaces.h"
#include "threads/completion.h"
#include "utils/log.h"

namespace {
// How the running check ended, for a forced check that came while it ran.
enum class CheckOutcome { failed, newest, offered };
std::optional<Completion<CheckOutcome>> gRunning;

// A version is decimal numbers joined by single dots, nothing before, between or after them.
bool wellFormed(const QString& version) {
  if (version.isEmpty() || version.size() > 64) return false;
  bool digitBefore = false;
  for (const QChar c : version) {
    if (c == QLatin1Char('.')) {
      if (!digitBefore) return false;
      digitBefore = false;
    } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      digitBefore = true;
    } else {
      return false;
    }
  }
  return digitBefore;
}

qint64 part(const QString& p) {
  bool ok = false;
  const qint64 v = p.toLongLong(&ok, 10);
  if (!ok) throw std::invalid_argument("bad version part");
  return v;
}
}  // namespace

AppInfo AppInfo::fromJson(const QJsonObject& data, const QString& currentVersion) {
  const QString infoText = json_read::requiredString(data, "info");
  json_read::requiredString(data, "id");
  const QJsonObject info = json_read::parseObject(infoText.toUtf8());
  AppInfo a;
  a.version = json_read::requiredString(info, "version");
  if (!wellFormed(a.version)) throw AnswerFormatException(QStringLiteral("update: \"version\" is not a version"));
  json_read::requiredString(info, "remark");
  json_read::requiredString(info, "name");
  a.downUrl = json_read::requiredString(info, "down_url");
  a.versionDesc = json_read::requiredObject(info, "versionDesc");
  a.currentVersion = currentVersion;
  return a;
}

int AppInfo::compareVersions(const QString& a, const QString& b) {
  // both whole, before any part is compared: junk after a differing part must not pass
  if (!wellFormed(a) || !wellFormed(b)) throw std::invalid_argument("bad version");
  QStringList pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
  while (pa.size() < pb.size()) pa.append(QStringLiteral("0"));
  while (pb.size() < pa.size()) pb.append(QStringLiteral("0"));
  for (qsizetype i = 0; i < pa.size(); ++i) {
    const qint64 x = part(pa[i]), y = part(pb[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

bool AppInfo::hasUpdate() const { return compareVersions(currentVersion, version) < 0; }

QString AppInfo::upgradeLink(InstallChannel channel) const {
  switch (channel) {
    case InstallChannel::GooglePlay:
    case InstallChannel::huawei:
    case InstallChannel::oppo:
    case InstallChannel::vivo:
    case InstallChannel::xiaomi:
    case InstallChannel::debug:
      return QStringLiteral("market://details?id=com.halvorent.tenvo");
    default:
      return downUrl;
  }
}

QString standardLangcode(const QString& localeName) {
  const QString l = localeName.toLower();
  if (l == QLatin1String("zh") || l == QLatin1String("zh_cn") || l == QLatin1String("zh-cn"))
    return QStringLiteral("zh_cn");
  return QStringLiteral("en_us");
}

QCoro::Task<AppInfo> appInfoCheck(QString apiEndpoint, QString runningVersion) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("ver"), runningVersion);
  const HttpResponse r = co_await API::get(apiEndpoint + QStringLiteral("/public/tenvo/info"), q, false);
  const QJsonObject body = json_read::parseObject(r.body);
  co_return AppInfo::fromJson(json_read::requiredObject(body, "data"), runningVersion);
}

QCoro::Task<void> checkVersion(UpdateCheckHost& host, bool force, bool quite) {
  if (gRunning) {
    // one request at a time: an automatic check leaves it to the running one; a forced one waits for its
    // answer and shows it as its own (an offer has already been shown by the running check)
    if (!force) co_return;
    if (!quite) host.showChecking();
    const Completion<CheckOutcome> running = *gRunning;
    const CheckOutcome outcome = co_await running;
    if (quite) co_return;
    if (outcome == CheckOutcome::failed) host.showError();
    if (outcome == CheckOutcome::newest) host.showNewest();
    co_return;
  }
  gRunning.emplace();
  struct Done {
    CheckOutcome outcome = CheckOutcome::failed;
    ~Done() {
      auto running = std::move(gRunning);
      gRunning.reset();
      if (running) running->complete(outcome);
    }
  } done;

  if (!force) {
    const qint64 last = host.lastCheck().value_or(0);
    const qint64 since = host.nowMs() - last;
    // a clock set back before the stored time counts as the silence being over
    if (since >= 0 && since <= kUpdateSilenceMs) {
      done.outcome = CheckOutcome::newest;
      co_return;
    }
  } else {
    host.removeLastCheck();
  }
  const QString lang = standardLangcode(host.localeName());
  if (!quite) host.showChecking();

  // Everything from the request to the comparison is one guarded step: any failure ends the check.
  AppInfo info;
  bool update = false;
  try {
    info = co_await host.appInfoCheck();
    update = info.hasUpdate();
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("update check: %1").arg(tenvo::exceptionText(e)));
    if (!quite) host.showError();
    co_return;
  }
  if (!update) {
    done.outcome = CheckOutcome::newest;
    if (!quite) {
      host.showNewest();
    }
    co_return;
  }
  done.outcome = CheckOutcome::offered;
  const QString message = info.versionDesc.value(lang).toString();
  const bool accepted = co_await host.askUpdate(message);
  if (accepted) {
    const QUrl link(info.upgradeLink(host.installChannel));
    if (link.scheme() != QLatin1String("https") || link.host().isEmpty()) {
      tenvo::log("update check: the download address is not https; not opened");
      host.showError();
      co_return;
    }
    host.openExternal(link);
  } else {
    host.setLastCheck(host.nowMs());
  }
}
