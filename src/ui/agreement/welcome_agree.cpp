/*
 * Asks for agreement at start-up and either stores the answer or ends the program. The version
 * without arguments passes the program's own environment and preferences to the other one, which
 * does the asking.
 */
#include "ui/agreement/welcome_agree.h"

#include <QCoreApplication>

#include "platform/preference_store.h"
#include "texts/s.h"
#include "ui/agreement/agreement_state.h"
#include "ui/common/ez_dialog.h"
#include "utils/env.h"
#include "utils/log.h"

namespace {
const QString kWelcomeAgree = QStringLiteral("welcomeAgree");

void exitApplication(int code) { QCoreApplication::exit(code); }

// The static inside the function is set up on first use, so a replacement can be installed at any
// time.
std::function<void(int)>& exitFunction() {
  static std::function<void(int)> f = exitApplication;
  return f;
}
}  // namespace

void setWelcomeAgreeExit(std::function<void(int)> exit) { exitFunction() = exit ? std::move(exit) : exitApplication; }

QCoro::Task<void> checkingWelcomeAgree() {
  // the channel is set by ENV::init at the start of main; without it there is nothing to ask
  if (!ENV::initialized() || ENV::distChannel() != DistChannel::internalAndroid) co_return;
  co_await checkingWelcomeAgree(ENV::instance(), sharedPreferences());
}

// preferences is used again after the dialog is answered, so the store must outlive the wait.
QCoro::Task<void> checkingWelcomeAgree(const BuildEnvironment& env, PreferenceStore& preferences) {
  if (!env.initialized() || env.distChannel() != DistChannel::internalAndroid) co_return;
  if (preferences.getBool(kWelcomeAgree).value_or(false)) co_return;
  EZDialogParams params;
  const S& s = S::current();
  params.content = [title = s.welcomeAgree] { return new AgreementState(true, title); };
  params.cancelText = s.exit;
  params.confirmText = s.agree;
  params.allowBack = false;
  const SelectResult answer = co_await EZDialog::confirmOrCancel(std::move(params));
  // Anything but a confirm counts as declining, and nothing is stored.
  if (answer != SelectResult::confirm) {
    tenvo::log("agreement: declined at first launch; exiting");
    exitFunction()(0);
    co_return;
  }
  preferences.setBool(kWelcomeAgree, true);
}
