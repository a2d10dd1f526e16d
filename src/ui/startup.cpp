/*
 * Fills the list of start-up steps with this program's services and runs it as one coroutine.
 * Filling it runs nothing; initUtils calls the steps one by one. The order matters because later
 * steps use what earlier ones set: the update check reads the stored preferences and the package
 * version. One shared completion tells waiters elsewhere that the application's folders are ready,
 * or why they are not.
 */
#include "ui/startup.h"

#include <QDir>
#include <exception>

#include "platform/analytics.h"
#include "platform/package_info.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "signin_client/account_manager.h"
#include "storage/path_utils.h"
#include "storage/project_info.h"
#include "storage/temp_journal.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "ui/agreement/welcome_agree.h"
#include "ui/common/report.h"
#include "ui/common/toast.h"
#include "ui/version_check.h"
#include "utils/env.h"
#include "utils/log.h"
#include "utils/utils.h"

QCoro::Task<void> initSharedPreferences() { setSharedPreferences(co_await PreferenceStore::open()); }

StartupSteps defaultStartupSteps() {
  StartupSteps s;
  s.initTranstiledShader = [] { _initTranstiledShader(); };
  s.initAccountManager = [] {
    // Registered before the account manager starts, so a notice raised during its start already
    // has a receiver.
    KeychainSecureStore::onNotPersistent(
        [] { reportFailure(S::current().signInNotRemembered, ReportForm::toast, std::chrono::milliseconds(6000)); });
    initAccountManger();
    // a kept sign-in the service stopped honouring is gone: the user hears of it once
    static ListenerHandle sessionEnded;
    // The handle is static because a local one would be destroyed when this step returns.
    sessionEnded = accountManger().sessionEndedCount.addListener(
        [] { reportFailure(S::current().signInEnded, ReportForm::toast); });
    // the keyring refused a sign-in or a sign-out's clearing
    static ListenerHandle notStored;
    notStored = accountManger().notStoredCount.addListener(
        [] { reportFailure(S::current().signInNotStored, ReportForm::toast, std::chrono::milliseconds(6000)); });
    static ListenerHandle notCleared;
    notCleared = accountManger().storeNotClearedCount.addListener(
        [] { reportFailure(S::current().signOutNotCleared, ReportForm::toast, std::chrono::milliseconds(6000)); });
  };
  s.initAppPath = [] {
    // Synchronous in effect: the folders are set when it returns.
    detach(initAppPath());
    // said once: every save would fail on it, while pictures still open with the scratch area elsewhere
    if (const QString folder = appFolderUnwritable(); !folder.isEmpty())
      reportFailure(tenvo::fillSentence(&S::appFolderNotWritable, {QDir::toNativeSeparators(folder)}));
    // An exception leaving this step would end the whole sequence before the folders are reported
    // ready, so a failed clearing is only logged.
    try {
      clearScratchLeftovers();
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("scratch folder not cleared: %1").arg(tenvo::exceptionText(e)));
    }
    // what a killed export or batch left beside the user's files
    if (appFolderUnwritable().isEmpty()) clearUserTemporaries();
  };
  s.initSharedPreferences = [] { return initSharedPreferences(); };
  s.initPackageInfo = []() -> QCoro::Task<void> { setPackageInfo(co_await PackageInfo::fromPlatform()); };
  s.wechatInit = [] {
    if (ENV::isPC()) tenvo::log("wechat: not available on desktop; skipped");
  };
  // quiet: the check handles its own failures
  s.checkVersion = [] { detach(checkAppVersion(false, true)); };
  s.checkingWelcomeAgree = [] { return checkingWelcomeAgree(); };
  s.initAnalytics = [] { detach(initAnalytics()); };
  return s;
}

QCoro::Task<void> initUtils() { return initUtils(defaultStartupSteps()); }

// Hands out copies of one static completion. This relies on copies sharing their state: initUtils
// completes its own copy while waiters hold others.
Completion<> appFoldersReady() {
  static Completion<> ready;
  return ready;
}

QCoro::Task<void> initUtils(StartupSteps steps) {
  Completion<> folders = appFoldersReady();
  try {
    if (steps.initTranstiledShader) steps.initTranstiledShader();
    if (steps.initAccountManager) steps.initAccountManager();
    if (steps.initSharedPreferences) co_await steps.initSharedPreferences();
    if (steps.initAppPath) {
      steps.initAppPath();
      // The path itself is not used; the call is made for its exception. A failure goes to the
      // waiters only, and the remaining steps still run.
      try {
        appProjectPath();
        folders.complete();
      } catch (...) {
        folders.fail(std::current_exception());
      }
    } else {
      folders.complete();
    }
    if (steps.initPackageInfo) co_await steps.initPackageInfo();
    if (steps.wechatInit) steps.wechatInit();
    if (steps.checkVersion) steps.checkVersion();
    if (steps.checkingWelcomeAgree) co_await steps.checkingWelcomeAgree();
    // Comes after the awaited agreement step, so analytics does not start when that step throws.
    if (steps.initAnalytics) steps.initAnalytics();
  } catch (...) {
    // If an earlier step such as initSharedPreferences throws, the completion is still open here,
    // and its waiters would never resume without this.
    folders.fail(std::current_exception());
    reportFailure(S::current().startupFailed, std::current_exception());
  }
}
