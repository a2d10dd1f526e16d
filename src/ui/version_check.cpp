/*
 * Connects the update check to the real clock, preferences, dialogs and browser. The host is built
 * once and kept for the program's life, so a check may hold a reference to it while it waits. Its
 * functions look up texts, preferences and the package version when called, so they must be set
 * before a check runs.
 */
#include "ui/version_check.h"

#include <QDateTime>

#include "platform/package_info.h"
#include "platform/preference_store.h"
#include "platform/url_opener.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "update_check/update_check.h"
#include "utils/env.h"
#include "utils/outside_text.h"
#include "utils/url_info.h"

UpdateCheckHost& appUpdateCheckHost() {
  static UpdateCheckHost h = [] {
    UpdateCheckHost host;
    host.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    host.lastCheck = [] { return sharedPreferences().getInt(kLastUpdateCheckKey); };
    host.setLastCheck = [](qint64 t) { sharedPreferences().setInt(kLastUpdateCheckKey, t); };
    host.removeLastCheck = [] { sharedPreferences().remove(kLastUpdateCheckKey); };
    host.localeName = [] { return S::current().langCode; };
    host.appInfoCheck = [] { return appInfoCheck(UrlInfo::apiEndpoint(), packageInfo().version); };
    // Unlike the functions around it, this value is read once, when the host is first asked for.
    host.installChannel = ENV::installChannel();
    host.showChecking = [] { detach(EZDialog::loading(S::current().checkingUpdates)); };
    host.showError = [] { reportFailure(S::current().unknownError); };
    host.showNewest = [] { detach(EZDialog::confirmOnly(S::current().newestVersion)); };
    host.askUpdate = [](QString message) -> QCoro::Task<bool> {
      EZDialogParams p;
      p.title = S::current().newVersion;
      // the server's text, bounded before any layout
      p.message = boundedOutsideText(message, kOutsideMessageMaxChars);
      p.confirmText = S::current().update;
      p.cancelText = S::current().later;
      p.showCancel = true;
      p.showConfirm = true;
      p.allowBack = true;
      const SelectResult r = co_await EZDialog::confirmOrCancel(std::move(p));
      // Closing the dialog in any way other than confirming counts as a refusal, and checkVersion
      // then stores the time that starts the silent period.
      co_return r == SelectResult::confirm;
    };
    host.closeDialog = [] { detach(EZDialog::dismiss()); };
    host.openExternal = [](QUrl url) { UrlOpener::open(url); };
    return host;
  }();
  return h;
}

QCoro::Task<void> checkAppVersion(bool force, bool quite) { co_await checkVersion(appUpdateCheckHost(), force, quite); }
