/*
 * Runs the account views against a test sign-in service: the progress dialog, the login page with
 * its hidden form, the account page, the removal page and the drawer's account card. The fixture's
 * start() creates the global account manager, waits for its recovery and then shows a Navigator; a
 * test pushes pages or opens the dialog and follows the published login state. The browser step is
 * a coroutine that a test can hold, release or cancel through a gate. Manager, provider, avatar
 * hook and texts are process-wide, so the fixture sets or clears them around each test. Results
 * arrive through the event loop, hence the many waits before a check.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "../signin_client/provider_fixture.h"
#include "dialog_driver.h"
#include "editor_env.h"
#include "manual_clock.h"
#include "platform/platform_exception.h"
#include "platform/secure_store.h"
#include "qt_print.h"
#include "signin_client/account_manager.h"
#include "signin_client/direct_sign_in.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/account/account_item.h"
#include "ui/account/account_page.h"
#include "ui/agreement/agreement_checkbox.h"
#include "ui/agreement/agreement_state.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"
#include "ui/common/item_card.h"
#include "ui/common/round_button.h"
#include "ui/initpage/init_page.h"
#include "ui/login/account_dialog.h"
#include "ui/login/login_form.h"
#include "ui/login/login_page.h"
#include "ui/navigator.h"
#include "ui/routes.h"
#include "utils/env.h"

namespace {

// The children of one class (findChildren alone matches any base with a meta-object of its own).
template <typename T>
std::vector<T*> childrenOf(QObject* parent) {
  // The cast also accepts classes derived from T, and the order is that of the object tree, so
  // front() is the first match found there.
  std::vector<T*> out;
  for (QObject* o : parent->findChildren<QObject*>()) {
    if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
  }
  return out;
}

// Has to be the password the test service holds for alice; the form, the direct sign-in and the
// test browser all send it.
const QString kAlicePassword = QStringLiteral("correct horse battery");

// A browser step the test lets through or cancels; signs in as alice at the test service.
struct HeldBrowser {
  std::optional<Completion<bool>> gate;  // set: the step waits until it is completed (true) or cancelled
  // Counts each browser step as it begins, even one cancelled later, so 0 proves that no browser
  // was asked for.
  int opened = 0;
};

class AccountViewsTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    registerAppRoutes();
    provider = &TestProvider::get();
    // The provider is shared by all tests of the process. Tests that expect exactly 2 revocations
    // depend on counting from zero.
    provider->reset();
    resetDirectSignInForTests();
    QApplication::clipboard()->clear();
  }
  void TearDown() override {
    // The views go first and their queued events run while the account manager still exists; only
    // then is the manager dropped. The other way round, a late event could reach a manager that is
    // gone.
    nav_.reset();
    drainEvents();
    resetAccountMangerForTests();
    // A test's fetch hook captures its local variables by reference, so it must not outlive the
    // test. The cache goes too, or a picture from one test could satisfy the next without a fetch.
    AccountItemWidget::setAvatarFetch(nullptr);
    AccountItemWidget::clearAvatarCache();
    EditorEnv::TearDown();
  }

  // Recovery is finished before the navigator is created, so the first page does not start in the
  // recovering state. Without a config the provider's own is used; tests of network errors pass an
  // unreachable one. Call it before anything that needs nav_ or the manager.
  AccountManger& start(const QString& initialRoute = Routes::home, std::optional<LogtoConfig> config = {}) {
    AccountManagerOptions o;
    o.config = config ? *config : provider->config();
    o.client.store = store;
    o.client.warmUp = false;
    o.client.webAuth = [this](QUrl url, QString scheme, bool) -> QCoro::Task<QString> {
      ++browser.opened;
      if (browser.gate) {
        // The coroutine waits on its own copy, so a change to browser.gate during the wait does
        // not touch it.
        const Completion<bool> gate = *browser.gate;
        // A gate completed with false is the cancel path. The exception with code CANCELED is how
        // the sign-in learns that the user gave up.
        if (!co_await gate) throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"));
      }
      // Reached at once when no gate is set, so tests that leave it empty get a browser step that
      // signs in unattended.
      TestBrowser b(QStringLiteral("alice"), kAlicePassword);
      const QString back = co_await b.open(url, scheme);
      co_return back;
    };
    // Wakes the waiting step above with false. Without a gate the step never pauses, so there is
    // nothing to end.
    o.client.cancelWebAuth = [this] {
      if (browser.gate) browser.gate->complete(false);
    };
    o.googleRedirectUri = provider->origin() + "/login_callback.html";
    o.wechatRedirectUri = o.googleRedirectUri;
    initAccountManger(o);
    AccountManger& m = accountManger();
    runTask(m.recovered());
    nav_ = std::make_unique<Navigator>(initialRoute);
    nav_->resize(800, 900);
    nav_->show();
    // The simulated mouse and key events below need a window that is really on the screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav_.get()));
    return m;
  }

  // Signs alice in without the views.
  void signInAlice(AccountManger& m) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The wait for
    // loginFinish lets the published state settle before the caller looks at a view.
    runTask(m.signIn(SignInConnector::direct, QStringLiteral("alice"), kAlicePassword));
    ASSERT_TRUE(m.userInfo);
    ASSERT_TRUE(waitUntil([&] { return m.loginState() == LogtoClientState::loginFinish; }));
  }

  // Asked anew on each call, because the dialog can close at any turn of the event loop. Wait
  // conditions therefore test for null before they read from it.
  static AccountDialog* dialog() { return AccountDialog::current(); }
  // Null means either that there is no dialog or that its card lacks the button, so check that the
  // dialog is up before taking null as a missing button.
  static QAbstractButton* dialogCardButton(const char* name) {
    return dialog() ? dialog()->card()->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
  }
  static QString dialogIcon() {
    auto* icon = dialog() ? dialog()->card()->findChild<QLabel*>(QStringLiteral("AccountDialogIcon")) : nullptr;
    return icon ? icon->property("glyph").toString() : QString();
  }
  static bool dialogGone() {
    return waitUntil([] { return dialog() == nullptr; }, 8000);
  }

  LoginPage* openLogin() {
    nav_->push(Routes::login);
    return dynamic_cast<LoginPage*>(nav_->currentPage());
  }
  // The press is timed by a manual clock moved on by exactly kLongPressMs, so no real time passes.
  // The system clock is put back afterwards, so later clicks on the same button are timed
  // normally.
  static void longPress(RoundButton* b) {
    auto clock = std::make_shared<ManualClock>();
    b->setClock(clock);
    QTest::mousePress(b, Qt::LeftButton);
    clock->advance(RoundButton::kLongPressMs);
    QTest::mouseRelease(b, Qt::LeftButton);
    b->setClock(systemBurstClock());
  }
  template <typename T>
  T* onPage(const char* name) {
    return nav_->currentPage()->findChild<T*>(QString::fromLatin1(name));
  }

  TestProvider* provider = nullptr;
  std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
  HeldBrowser browser;
  std::unique_ptr<Navigator> nav_;
};

}  // namespace

TEST_F(AccountViewsTest, BrowserSignInShowsEachStepAndCloses) {
  AccountManger& m = start();
  // Set before the sign-in starts, so the browser step halts and its message stays up long enough
  // to be examined.
  browser.gate.emplace();
  std::vector<QString> messages;
  // The message is read in a zero timer, after the current state change has reached all its
  // listeners. The dialog has then updated its text, whichever listener was called first. A
  // message equal to the last one is not stored again.
  auto h = m.loginState.addListener([&] {
    QTimer::singleShot(0, [&] {
      if (dialog() && (messages.empty() || messages.back() != dialog()->message()))
        messages.push_back(dialog()->message());
    });
  });
  auto shown = showAccountDialog(nav_.get(), AccountAction::signIn);
  ASSERT_NE(dialog(), nullptr);
  // the sign-in publishes its first state at once
  EXPECT_EQ(dialog()->message(), "Sign in...");
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->message() == "Please sign in on browser..."; }, 8000));
  // only the browser wait has a button: Cancel
  ASSERT_NE(dialogCardButton("AccountDialogCancel"), nullptr);
  EXPECT_EQ(dialogCardButton("AccountDialogRetry"), nullptr);
  // a click outside and Escape leave it
  QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(dialog(), Qt::Key_Escape);
  EXPECT_NE(dialog(), nullptr);
  browser.gate->complete(true);
  ASSERT_TRUE(dialogGone());
  // The dialog's disappearance and the end of the task are separate events, so each is awaited.
  ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }));
  EXPECT_TRUE(m.userInfo);
  EXPECT_EQ(m.username(), "Alice Example");
  // Only the opening message and "Checking..." are pinned down, so other steps may be added
  // between them without breaking this test.
  EXPECT_EQ(messages.front(), "Sign in...");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Checking..."), messages.end());
}

TEST_F(AccountViewsTest, CancelInTheBrowserWaitEndsTheDialog) {
  AccountManger& m = start();
  browser.gate.emplace();
  auto shown = showAccountDialog(nav_.get(), AccountAction::signIn);
  ASSERT_TRUE(waitUntil([] { return dialogCardButton("AccountDialogCancel") != nullptr; }, 8000));
  // Nothing in the test completes the gate by hand. The sign-in can end only because Cancel
  // reaches cancelWebAuth, which completes it with false; the manager then counts one user cancel
  // and no user.
  QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
  ASSERT_TRUE(dialogGone());
  EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
  EXPECT_FALSE(m.userInfo);
  EXPECT_EQ(m.userCancelCount(), 1);
}

TEST_F(AccountViewsTest, NetworkErrorOffersRetryWhichSignsInAgain) {
  AccountManger& m = start(Routes::home, provider->unreachableConfig());
  auto shown = showAccountDialog(nav_.get(), AccountAction::signIn);
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::networkError; }, 8000));
  EXPECT_EQ(dialog()->message(), "Network Error");
  EXPECT_EQ(dialogIcon(), "link_off");
  ASSERT_NE(dialogCardButton("AccountDialogRetry"), nullptr);
  ASSERT_NE(dialogCardButton("AccountDialogCancel"), nullptr);
  // The first failure has already been counted, so the retry is recognised by a rise above this
  // value and not by a fixed number.
  const int failures = m.networkErrorCount();
  std::vector<LogtoClientState> states;
  // Added after the first failure, so the first recorded state belongs to the retry. It has to be
  // prepareLogin: Retry starts over instead of resuming halfway.
  auto h = m.loginState.addListener([&] { states.push_back(m.loginState()); });
  QTest::mouseClick(dialogCardButton("AccountDialogRetry"), Qt::LeftButton);
  // back to progress at once, the message kept until the next state
  EXPECT_EQ(dialog()->errorType(), AccountDialogError::none);
  ASSERT_TRUE(waitUntil([&] { return m.networkErrorCount() > failures; }, 8000));
  // The counter may rise before the card has changed back to the error, so the card is awaited on
  // its own.
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::networkError; }));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), LogtoClientState::prepareLogin);
  QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
  ASSERT_TRUE(dialogGone());
  EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
}

// The keys of the failure card: Enter is its Retry, Escape its Cancel.
TEST_F(AccountViewsTest, TheFailureCardTakesEnterAndEscape) {
  AccountManger& m = start(Routes::home, provider->unreachableConfig());
  auto shown = showAccountDialog(nav_.get(), AccountAction::signIn);
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::networkError; }, 8000));
  const int failures = m.networkErrorCount();
  // The key goes to the dialog itself and not to a button, so the dialog has to do the mapping.
  QTest::keyClick(dialog(), Qt::Key_Return);
  EXPECT_EQ(dialog()->errorType(), AccountDialogError::none);
  ASSERT_TRUE(waitUntil([&] { return m.networkErrorCount() > failures; }, 8000));
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::networkError; }));
  QTest::keyClick(dialog(), Qt::Key_Escape);
  ASSERT_TRUE(dialogGone());
  EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
}

TEST_F(AccountViewsTest, SignOutWithoutAKeptSignInStillEnds) {
  AccountManger& m = start();
  ASSERT_FALSE(m.userInfo);
  // No button is pressed here: with nobody signed in, the dialog has to close by itself and its
  // task has to end.
  auto shown = showAccountDialog(nav_.get(), AccountAction::signOut);
  ASSERT_TRUE(dialogGone());
  EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
}

TEST_F(AccountViewsTest, LoginWaysFollowTheEdition) {
  start();
  BuildEnvironment internal(QStringLiteral("internal"), QStringLiteral("cn"), HostPlatform::linuxDesktop);
  internal.init();
  // The order counts as much as the texts: the test build puts Google first, the internal cn
  // edition WeChat.
  const std::pair<const BuildEnvironment*, QStringList> cases[] = {
      {&ENV::instance(), {"Login with Google", "Login with WeChat"}},
      {&internal, {"Login with WeChat", "Login with Google"}},
  };
  for (const auto& [env, titles] : cases) {
    LoginWayArea area(*env);
    QStringList shown;
    for (RoundButton* b : area.wayButtons()) shown << b->data().text;
    EXPECT_EQ(shown, titles);
    // The form is absent, not merely hidden, until a long press asks for it.
    EXPECT_EQ(area.form(), nullptr);
  }
}

TEST_F(AccountViewsTest, UntickedSignInAsksFirstAndAgreeGoesOn) {
  AccountManger& m = start();
  LoginPage* page = openLogin();
  ASSERT_NE(page, nullptr);
  LoginWayArea* area = page->wayArea();
  // The first button is Google in the edition the tests run in, as LoginWaysFollowTheEdition
  // checks.
  RoundButton* google = area->wayButtons().front();

  // declined: the page stays, unticked, nobody signed in
  QTest::mouseClick(google, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return EZDialog::currentCard() != nullptr; }));
  // the box shakes while the question is asked
  EXPECT_TRUE(waitUntil([&] { return area->agreement()->offset() != 0; }, 400));
  ASSERT_EQ(childrenOf<AgreementState>(EZDialog::currentCard()).size(), 1u);
  EXPECT_EQ(dialogButton("EZDialogConfirm")->text(), "Agree");
  ASSERT_TRUE(pressDialogButton("EZDialogCancel"));
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
  // Lets queued work run first, so a sign-in started in spite of the refusal would show in the
  // checks below.
  drainEvents();
  EXPECT_FALSE(area->agreement()->ticked());
  EXPECT_EQ(nav_->currentRoute(), Routes::login);
  EXPECT_EQ(browser.opened, 0);

  // agreed: ticked, and the sign-in runs at once and closes the page
  QTest::mouseClick(google, Qt::LeftButton);
  ASSERT_TRUE(pressDialogButton("EZDialogConfirm"));
  ASSERT_TRUE(waitUntil([&] { return area->agreement()->ticked(); }));
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }, 10000));
  // Still one after two clicks on the button: the refused one opened no browser.
  EXPECT_EQ(browser.opened, 1);
  ASSERT_TRUE(m.userInfo);
  // The google identity shows that the button's own connector was used, and not merely that
  // someone was signed in.
  EXPECT_TRUE(m.userInfo->identities && m.userInfo->identities->contains("google"));
}

TEST_F(AccountViewsTest, SocialSignInThatFailsStillClosesThePage) {
  start(Routes::home, provider->unreachableConfig());
  LoginPage* page = openLogin();
  LoginWayArea* area = page->wayArea();
  // Ticked beforehand, so the click goes straight to the sign-in without the question.
  area->agreement()->box()->click();
  ASSERT_TRUE(area->isAgreed());
  QTest::mouseClick(area->wayButtons().front(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::networkError; }, 8000));
  QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
  // A social sign-in closes the login page however it ends. The form behaves differently: after a
  // wrong password its page stays, as the next test checks.
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }));
}

TEST_F(AccountViewsTest, LongPressRevealsTheFormWhichValidatesTheTypedText) {
  AccountManger& m = start();
  LoginPage* page = openLogin();
  LoginWayArea* area = page->wayArea();
  EXPECT_EQ(area->form(), nullptr);
  // The last button is used here and the first one in the account page test; the form opens from
  // either.
  longPress(area->wayButtons().back());
  ASSERT_NE(area->form(), nullptr);
  // Revealing the form does not count as consent, so the box has to be ticked separately before
  // the login button is used.
  EXPECT_FALSE(area->agreement()->ticked());
  LoginForm* form = area->form();
  area->agreement()->box()->click();
  auto* login = form->findChild<RoundButton*>(QStringLiteral("LoginFormLogin"));
  struct Case {
    const char* user;
    const char* password;
    const char* userError;
    const char* passwordError;
  };
  // Three blanks count as no name, because the name is trimmed before the check. Two empty fields
  // give both errors at once, and a field that passes has an empty error text, which also shows
  // that old errors are cleared between rounds.
  const Case cases[] = {
      {"", "", "Please enter your username", "Please enter your password"},
      {"   ", "x", "Please enter your username", ""},
      {"alice", "", "", "Please enter your password"},
  };
  for (const Case& c : cases) {
    form->usernameField()->setText(QString::fromUtf8(c.user));
    form->passwordField()->setText(QString::fromUtf8(c.password));
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(form->usernameError(), c.userError) << c.user;
    EXPECT_EQ(form->passwordError(), c.passwordError) << c.password;
    // Input refused by the form never gets as far as a sign-in, so no dialog may appear.
    EXPECT_EQ(dialog(), nullptr);
  }

  // a wrong password: the error with Cancel only; the page and the form stay
  form->usernameField()->setText("  alice ");
  form->passwordField()->setText("wrong");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::invalidCredentials; }, 8000));
  EXPECT_EQ(dialog()->message(), "Incorrect username or password.");
  EXPECT_EQ(dialogIcon(), "error_outline");
  EXPECT_EQ(dialogCardButton("AccountDialogRetry"), nullptr);
  QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
  ASSERT_TRUE(dialogGone());
  drainEvents();
  EXPECT_EQ(nav_->currentRoute(), Routes::login);
  // Trimming applies to the value that is sent; the field keeps the blanks as typed.
  EXPECT_EQ(form->usernameField()->text(), "  alice ");
  EXPECT_FALSE(m.userInfo);

  // the right one, with blanks around the name: signed in, the page closes
  form->passwordField()->setText(kAlicePassword);
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }, 10000));
  EXPECT_EQ(m.username(), "Alice Example");
}

// The password goes to the service as typed, blanks and all; only the name is trimmed.
TEST_F(AccountViewsTest, TheFormSendsThePasswordAsTyped) {
  struct Case {
    const char* user;
    const char* password;
    bool signedIn;
  };
  // Carol's password has two leading blanks and a trailing tab. The first case sends it stripped
  // and must fail; the second sends it exactly and must pass, although the name has blanks around
  // it. The failing case comes first because both share one manager and the second leaves carol
  // signed in.
  const Case cases[] = {
      {"carol", "padded secret", false},
      {" carol ", "  padded secret\t", true},
  };
  AccountManger& m = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    LoginPage* page = openLogin();
    LoginWayArea* area = page->wayArea();
    area->agreement()->box()->click();
    longPress(area->wayButtons().back());
    ASSERT_NE(area->form(), nullptr);
    area->form()->usernameField()->setText(QString::fromUtf8(c.user));
    area->form()->passwordField()->setText(QString::fromUtf8(c.password));
    QTest::mouseClick(area->form()->findChild<RoundButton*>(QStringLiteral("LoginFormLogin")), Qt::LeftButton);
    if (c.signedIn) {
      ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }, 10000));
      EXPECT_EQ(m.username(), "Carol Example");
    } else {
      ASSERT_TRUE(
          waitUntil([] { return dialog() && dialog()->errorType() == AccountDialogError::invalidCredentials; }, 8000));
      QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
      ASSERT_TRUE(dialogGone());
      EXPECT_FALSE(m.userInfo);
      // A failed form sign-in leaves its page open, so it is removed here to let the next round
      // start from the home page.
      nav_->pop();
    }
  }
}

TEST_F(AccountViewsTest, EscapeGoesBackFromTheAccountPage) {
  start(Routes::home);
  nav_->activateWindow();
  // Keyboard focus exists only in an active window. Without this wait focusWidget() could be null
  // and the key would go to the navigator instead of the focused widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  nav_->push(Routes::account);
  ASSERT_EQ(nav_->currentRoute(), Routes::account);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : nav_.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }));
}

TEST_F(AccountViewsTest, AccountPageSignedOutSignInThroughItThenCopyAndLogOut) {
  AccountManger& m = start(Routes::home);
  nav_->push(Routes::account);
  auto* page = dynamic_cast<AccountPage*>(nav_->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->accountItem()->title(), "Sign in");
  EXPECT_EQ(page->accountItem()->leadingKind(), "icon");
  // The row with the user ID exists only while someone is signed in, whereas the log-out entry
  // below is there in both states.
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("UserID")), nullptr);
  QStringList entries;
  for (auto* e : childrenOf<ForwardListEntry>(page)) entries << e->text();
  EXPECT_EQ(entries, QStringList{"Log out"});
  auto* remove = page->findChild<QPushButton*>(QStringLiteral("AccountBottomItem"));
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->text(), "Remove account from this device");

  // the item opens the login page; coming back the page shows alice
  QTest::mouseClick(page->accountItem(), Qt::LeftButton);
  ASSERT_EQ(nav_->currentRoute(), Routes::login);
  auto* area = dynamic_cast<LoginPage*>(nav_->currentPage())->wayArea();
  area->agreement()->box()->click();
  longPress(area->wayButtons().front());
  area->form()->usernameField()->setText("alice");
  area->form()->passwordField()->setText(kAlicePassword);
  QTest::mouseClick(area->form()->findChild<RoundButton*>(QStringLiteral("LoginFormLogin")), Qt::LeftButton);
  // The login page closes back to the page that opened it, here the account page and not home.
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::account; }, 10000));
  // The same AccountPage object is still in use; it has to take up the new user without being
  // opened again.
  ASSERT_TRUE(waitUntil([&] { return page->accountItem()->title() == "Alice Example"; }));
  EXPECT_EQ(page->accountItem()->leadingKind(), "defaultAvatar");  // its https address does not resolve here
  auto* id = page->findChild<QLabel*>(QStringLiteral("UserIDText"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->text(), "ID: user-alice");
  QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("UserIDCopy")), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "user-alice");
  EXPECT_EQ(toastText(), "Copied");

  // its own item does nothing while signed in
  QTest::mouseClick(page->accountItem(), Qt::LeftButton);
  EXPECT_EQ(nav_->currentRoute(), Routes::account);

  // log out through the dialog
  QTest::mouseClick(childrenOf<ForwardListEntry>(page).front(), Qt::LeftButton);
  // Checked with no wait, so the dialog has to open within the click. Its end is then awaited
  // without pressing a button.
  ASSERT_NE(dialog(), nullptr);
  ASSERT_TRUE(dialogGone());
  ASSERT_TRUE(waitUntil([&] { return page->accountItem()->title() == "Sign in"; }));
  EXPECT_FALSE(m.userInfo);
  // the refresh token and the access token
  EXPECT_EQ(provider->stats().value("revocations").toInt(), 2);
}

TEST_F(AccountViewsTest, ItemShowsProgressWhileRecoveringAndFetchesOnlyHttpsAvatars) {
  AccountManger& m = start();
  signInAlice(m);
  QList<QUrl> fetched;
  // Replaces the download for the whole process until TearDown: it notes the address and returns a
  // red 32 by 32 picture, so the test needs no network.
  AccountItemWidget::setAvatarFetch([&](QUrl url) -> QCoro::Task<QImage> {
    fetched << url;
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    co_return image;
  });
  int taps = 0;
  // The second callback is the tap; the counter shows when the item passes a click on and when it
  // swallows it.
  AccountItemWidget item([] {}, [&] { ++taps; });
  item.resize(300, 70);
  item.show();

  // Set by hand to hold a state that is normally brief. The item takes it up at refresh(), and
  // clicks are ignored while it lasts.
  m.isRecovering = true;
  item.refresh();
  EXPECT_EQ(item.leadingKind(), "progress");
  EXPECT_EQ(item.title(), "Logging in...");
  QTest::mouseClick(&item, Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  m.isRecovering = false;

  // The first two addresses have to be turned down by their scheme before a fetch begins, so the
  // list of fetched addresses holds just the https one at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"http://img.example/plain.png", "defaultAvatar"},
      {"file:///etc/passwd", "defaultAvatar"},
      {"https://img.example/alice.png", "avatar"},
  };
  for (const auto& [url, kind] : cases) {
    m.userInfo->avatar = QString::fromLatin1(url);
    item.refresh();
    // The init capture is needed because, before C++20, a lambda may not capture a structured
    // binding directly.
    EXPECT_TRUE(waitUntil([&, kind = kind] { return item.leadingKind() == kind; })) << url;
  }
  EXPECT_EQ(fetched, QList<QUrl>{QUrl("https://img.example/alice.png")});
  QTest::mouseClick(&item, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

// The avatar's download ends as soon as it passes its cap, or its length says it would, and within its
// deadline however slowly the bytes come.
TEST_F(AccountViewsTest, AvatarDownloadStopsAtItsCapAndItsDeadline) {
  HostileService& hostile = HostileService::get();
  hostile.reset();
  struct Case {
    const char* kind;
    bool picture;
    qint64 maxSent;  // what the service may send before the client goes (socket buffers on top of the cap)
  };
  // A length announced in advance can be refused early, so its limit is 8 << 20, or 8388608 bytes.
  // With chunks the excess shows only as data arrives, so twice that is allowed. The trickle may
  // deliver no more than 16 bytes before the deadline ends it.
  const Case cases[] = {
      {"small", true, 1024},
      {"huge-length", false, 8 << 20},
      {"huge-chunked", false, 16 << 20},
      {"trickle", false, 16},
  };
  constexpr int kDeadlineMs = 2500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    QElapsedTimer clock;
    clock.start();
    const QImage image = runTask(AccountItemWidget::fetchAvatar(
        QUrl(hostile.home() + "/avatar/" + QString::fromLatin1(c.kind) + ".png"), kDeadlineMs));
    // Two seconds of slack for a busy machine: with a deadline of 2500 ms, each download has to be
    // over within 4500 ms.
    EXPECT_LT(clock.elapsed(), kDeadlineMs + 2000);
    // A download that was cut off gives a null image rather than a partial one.
    EXPECT_EQ(!image.isNull(), c.picture);
  }
  // The service may report a transfer only after the client has gone, so all four reports are
  // awaited before the sizes are compared.
  ASSERT_TRUE(waitUntil([&] { return hostile.avatars().size() == 4; }, 5000));
  for (const QJsonValue& v : hostile.avatars()) {
    const QJsonObject o = v.toObject();
    // Reports are matched by kind, not by position, since the transfers need not be reported in
    // the order they were started.
    const auto it = std::find_if(std::begin(cases), std::end(cases),
                                 [&](const Case& c) { return o.value("kind").toString() == c.kind; });
    ASSERT_NE(it, std::end(cases));
    EXPECT_LE(o.value("sent").toDouble(), double(it->maxSent)) << it->kind;
  }

  // the item fetches through it
  AccountManger& m = start();
  signInAlice(m);
  // No fetch hook is installed in this test, so the item uses the download tested above.
  AccountItemWidget item([] {}, {});
  item.show();
  m.userInfo->avatar = hostile.home() + "/avatar/small.png";
  item.refresh();
  EXPECT_TRUE(waitUntil([&] { return item.leadingKind() == "avatar"; }, 8000));
}

TEST_F(AccountViewsTest, RemovingTheAccountNeedsTheTickAndSignsOutCompletely) {
  AccountManger& m = start();
  signInAlice(m);
  nav_->push(Routes::account);
  auto* page = dynamic_cast<AccountPage*>(nav_->currentPage());
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("AccountBottomItem")), Qt::LeftButton);
  auto* remove = dynamic_cast<DeleteAccountPage*>(nav_->currentPage());
  ASSERT_NE(remove, nullptr);
  // it says what it does and claims no deletion
  QString shown;
  for (auto* l : remove->findChildren<QLabel*>()) shown += l->text() + "\n";
  EXPECT_TRUE(shown.contains(S::current().removeAccountNotice));
  EXPECT_FALSE(shown.contains("permanently cleared"));

  auto* box = remove->findChild<QCheckBox*>(QStringLiteral("DeleteAccountAgree"));
  auto* button = remove->findChild<RoundButton*>(QStringLiteral("DeleteAccountButton"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  // Ticked, unticked and ticked again: the button has to follow in both directions, and the last
  // click leaves it enabled for the removal.
  box->click();
  EXPECT_TRUE(button->isEnabled());
  box->click();
  EXPECT_FALSE(button->isEnabled());
  box->click();

  // Compared as a difference, so the check does not depend on how the earlier sign-in was done.
  int browserBefore = browser.opened;
  bool loadingWhileSigningOut = false;
  // prepareLogout passes quickly, so the dialog is sampled at the moment the state is published.
  // The loading dialog has to be up already by then.
  auto h = m.loginState.addListener([&] {
    if (m.loginState() == LogtoClientState::prepareLogout) loadingWhileSigningOut = EZDialog::isOpen();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::account; }, 10000));
  EXPECT_TRUE(loadingWhileSigningOut);
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_FALSE(m.userInfo);
  EXPECT_EQ(browser.opened, browserBefore + 1);  // the service's sign-out page
  // the refresh token and the access token
  EXPECT_EQ(provider->stats().value("revocations").toInt(), 2);
  // No ID token may remain in the store, or a sign-in could be recovered at the next start.
  EXPECT_FALSE(runTask(m.logtoClient().tokenStorage().idToken()));
  ASSERT_TRUE(waitUntil([&] { return page->accountItem()->title() == "Sign in"; }));
}

TEST_F(AccountViewsTest, DrawerItemOpensTheAccountPageWhenSignedIn) {
  AccountManger& m = start();
  auto* home = dynamic_cast<InitPage*>(nav_->currentPage());
  ASSERT_NE(home, nullptr);
  AccountItemWidget* item = home->drawer()->accountItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->title(), "Sign in");
  signInAlice(m);
  // The home page is built before the sign-in, so its card has to follow the change by itself. The
  // card is asked for anew in each poll, so the test does not depend on the drawer keeping the
  // same widget.
  ASSERT_TRUE(waitUntil([&] { return home->drawer()->accountItem()->title() == "Alice Example"; }));
  QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
  QTest::mouseClick(home->drawer()->accountItem(), Qt::LeftButton);
  EXPECT_EQ(nav_->currentRoute(), Routes::account);
  // Going to another page also has to close the drawer, or it would still be open on return.
  EXPECT_FALSE(home->drawer()->isVisible());
}

TEST_F(AccountViewsTest, TheAgreementRowIsShownWholeInEachLanguage) {
  start();
  nav_->resize(1111, 712);
  for (const char* lang : {"en", "zh_CN"}) {
    // Loaded before the page is opened, so its labels are created in this language.
    S::load(QString::fromLatin1(lang));
    LoginPage* page = openLogin();
    longPress(page->wayArea()->wayButtons().back());  // the form too
    drainEvents();
    const auto labels = page->wayArea()->agreement()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
      // A label narrower than its size hint would cut its text. The next check maps the label into
      // page coordinates and requires its whole rectangle to lie inside the page.
      EXPECT_GE(label->width(), label->sizeHint().width()) << lang << ": " << label->text().toStdString();
      EXPECT_TRUE(page->rect().contains(QRect(label->mapTo(page, QPoint(0, 0)), label->size()))) << lang;
    }
    nav_->pop();
  }
}

// What the dialog says when a sign-in fails for good, in each language: no Retry that would repeat the same
// answer, a message that says which failure it was.
TEST_F(AccountViewsTest, AFailedSignInSaysWhatHappenedWithoutRetry) {
  struct Case {
    const char* name;
    const char* lang;
    std::function<void(AccountManagerOptions&)> setUp;
    const char* title;   // the first line
    const char* detail;  // part of the second
  };
  const Case cases[] = {
      {"forged key set", "en",
       [this](AccountManagerOptions&) {
         // Changes the running service and not the options; the provider's reset at the start of
         // the next round undoes it.
         provider->control("/test/config", {{"jwks", "other"}});
       },
       "Sign-in failed", "did not pass the checks"},
      {"forged key set", "zh_CN",
       [this](AccountManagerOptions&) {
         provider->control("/test/config", {{"jwks", "other"}});
       },
       "登录失败", "未通过检查"},
      {"issuer of another service", "en",
       [](AccountManagerOptions& o) { o.config = HostileService::get().config("issuer-other"); }, "Sign-in failed",
       "not set up correctly"},
      {"issuer of another service", "zh_CN",
       [](AccountManagerOptions& o) { o.config = HostileService::get().config("issuer-other"); }, "登录失败",
       "登录设置有误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.lang);
    S::load(QString::fromLatin1(c.lang));
    // Each round gets a clean provider, a new store and a new manager, so neither a kept sign-in
    // nor an altered key set carries over. start() is not used because the case has to change the
    // options before the manager is created.
    provider->reset();
    AccountManagerOptions o;
    o.config = provider->config();
    o.client.store = std::make_shared<MemorySecureStore>();
    o.client.warmUp = false;
    o.client.webAuth = [](QUrl url, QString scheme, bool) -> QCoro::Task<QString> {
      TestBrowser b(QStringLiteral("alice"), kAlicePassword);
      const QString back = co_await b.open(url, scheme);
      co_return back;
    };
    o.client.cancelWebAuth = [] {};
    // Runs after the defaults are filled in and before the manager is created, so a case can
    // replace o.config or alter the service that has just been reset.
    c.setUp(o);
    initAccountManger(o);
    AccountManger& m = accountManger();
    runTask(m.recovered());
    // One navigator serves all rounds; the dialog is created anew each time and so picks up the
    // current language.
    if (!nav_) {
      nav_ = std::make_unique<Navigator>(Routes::home);
      nav_->resize(800, 900);
      nav_->show();
    }
    auto shown = showAccountDialog(nav_.get(), AccountAction::signIn);
    // Waits for any error and checks the kind afterwards, so a wrong kind is reported by name
    // instead of as a timeout.
    ASSERT_TRUE(waitUntil([] { return dialog() && dialog()->errorType() != AccountDialogError::none; }, 8000));
    EXPECT_EQ(dialog()->errorType(), AccountDialogError::signInFailed);
    const QStringList lines = dialog()->message().split('\n');
    // The message is a title and an explanation joined by one line break. A text that wraps only
    // on the screen still counts as one line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8(c.title));
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.detail))) << lines[1].toStdString();
    EXPECT_EQ(dialogIcon(), "error_outline");
    EXPECT_EQ(dialogCardButton("AccountDialogRetry"), nullptr);
    // the one button left stands in the middle of the card
    QWidget* cancel = dialogCardButton("AccountDialogCancel");
    ASSERT_NE(cancel, nullptr);
    // Two pixels are allowed because the centre and half the width are both rounded to whole
    // numbers.
    EXPECT_NEAR(cancel->geometry().center().x(), cancel->parentWidget()->width() / 2, 2);
    // A refused answer must not be counted as a network error, which is the failure that offers
    // Retry.
    EXPECT_EQ(m.networkErrorCount(), 0);
    EXPECT_FALSE(m.userInfo);
    QTest::mouseClick(dialogCardButton("AccountDialogCancel"), Qt::LeftButton);
    ASSERT_TRUE(dialogGone());
    EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
    resetAccountMangerForTests();
  }
  S::load(QStringLiteral("en"));
}

// The account card is the open drawer's first stop of Tab, with the focus ring round it, in each language; Enter
// on it opens the login page while signed out and the account page while signed in.
TEST_F(AccountViewsTest, TheDrawerAccountCardIsTheFirstStopOfTabAndEnterOpensIt) {
  AppTheme::apply(*qApp);
  AccountManger& m = start();
  // Signed out comes first, because the sign-in lasts for all rounds after it. That makes four
  // rounds with a single call of signInAlice.
  for (const bool signedIn : {false, true}) {
    if (signedIn) signInAlice(m);
    for (const char* lang : {"en", "zh_CN"}) {
      SCOPED_TRACE(std::string(lang) + (signedIn ? " signed in" : " signed out"));
      S::load(QString::fromLatin1(lang));
      // A new navigator for each language, so the pages are built with the texts just loaded. The
      // new one is constructed before the assignment destroys the old one, so both exist for a
      // moment.
      nav_ = std::make_unique<Navigator>(Routes::home);
      nav_->resize(800, 900);
      nav_->show();
      nav_->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
      auto* home = dynamic_cast<InitPage*>(nav_->currentPage());
      ASSERT_NE(home, nullptr);
      // Looks up the focus for each key, since every Tab moves it; a widget remembered from before
      // would receive the key in the wrong place.
      auto key = [&](Qt::Key k) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : nav_.get(), k);
      };
      QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
      ASSERT_TRUE(home->drawer()->isVisible());
      key(Qt::Key_Tab);
      AccountItemWidget* item = home->drawer()->accountItem();
      EXPECT_EQ(QApplication::focusWidget(), item);
      ASSERT_NE(FocusRing::current(), nullptr);
      EXPECT_EQ(FocusRing::current()->parentWidget(), item);
      // the last entry hands Tab round to it again
      const int stops = int(home->drawer()->entries().size());
      for (int i = 0; i < stops; ++i) key(Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), item);
      key(Qt::Key_Return);
      EXPECT_EQ(nav_->currentRoute(), signedIn ? Routes::account : Routes::login);
      EXPECT_FALSE(home->drawer()->isVisible());
    }
  }
  S::load(QStringLiteral("en"));
}

// Escape leaves the login page as its back arrow does.
TEST_F(AccountViewsTest, EscapeGoesBackFromTheLoginPage) {
  start(Routes::home);
  nav_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  ASSERT_NE(openLogin(), nullptr);
  ASSERT_EQ(nav_->currentRoute(), Routes::login);
  // Sent to the focused widget, as a real key would be; the navigator is the fallback when nothing
  // has the focus.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : nav_.get(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; }));
}
