/*
 * Clicks through the about page and checks what the user ends up with: label texts, links handed
 * to a recording opener, the clipboard, the toast and the global dialog. Small helpers find
 * widgets by type, title or object name, and the fixture prepares the process-wide state the page
 * reads. Cases that depend on the edition pass in a BuildEnvironment built here, so one run covers
 * several editions. The actions are coroutines, so a test usually clicks, waits for a visible
 * effect and then compares.
 */
#include "ui/about/about_page.h"

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QToolButton>

#include "app_info_check_scope.h"
#include "dialog_driver.h"
#include "editor_env.h"
#include "page_env.h"
#include "platform/package_info.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/about/app_actions.h"
#include "ui/common/item_card.h"
#include "ui/navigator.h"
#include "ui/routes.h"
#include "ui/version_check.h"
#include "update_check/update_check.h"
#include "utils/env.h"
#include "utils/service_config.h"

namespace {

// ForwardListEntry has no meta-object of its own: found by its type.
std::vector<ForwardListEntry*> entries(const QWidget& page) {
  // The result keeps the order in which findChildren walks the widget tree;
  // EntriesFollowTheEdition compares that order with its expected titles.
  std::vector<ForwardListEntry*> out;
  for (auto* w : page.findChildren<QWidget*>()) {
    if (auto* e = dynamic_cast<ForwardListEntry*>(w)) out.push_back(e);
  }
  return out;
}

QStringList entryTitles(const QWidget& page) {
  QStringList out;
  for (auto* e : entries(page)) out << e->text();
  return out;
}

// The title has to match exactly, so callers depend on the English texts that SetUp loads. Gives
// null if no entry fits.
ForwardListEntry* entry(const QWidget& page, const QString& title) {
  for (auto* e : entries(page)) {
    if (e->text() == title) return e;
  }
  return nullptr;
}

QStringList labelTexts(const QWidget& page) {
  QStringList out;
  for (auto* l : page.findChildren<QLabel*>()) out << l->text();
  return out;
}

// Built and initialised once, on the first call, and shared afterwards. The static keeps the
// reference valid until the program ends, whatever a page or dialog holds on to.
BuildEnvironment& domesticDesktop() {
  static BuildEnvironment env = [] {
    BuildEnvironment e(QStringLiteral("internal"), QStringLiteral("cn"), HostPlatform::linuxDesktop);
    e.init();
    return e;
  }();
  return env;
}

// Differs from domesticDesktop() in the host platform alone, so a different contact list can only
// come from the platform.
BuildEnvironment& domesticPhone() {
  static BuildEnvironment env = [] {
    BuildEnvironment e(QStringLiteral("internal"), QStringLiteral("cn"), HostPlatform::android);
    e.init();
    return e;
  }();
  return env;
}

class AboutTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    // The environment and the package information outlive a single test, so the first test that
    // finds them missing sets them up for the rest.
    if (!ENV::initialized()) ENV::init();
    if (!packageInfoReady()) setPackageInfo(runTask(PackageInfo::fromPlatform()));
    // The clipboard outlives a test too. An address left by an earlier test would let a copy check
    // pass although nothing was copied.
    QApplication::clipboard()->clear();
  }
  void TearDown() override {
    // A toast left over from this test could otherwise be read by the next one through
    // toastText().
    Toast::dismissAll();
    EditorEnv::TearDown();
  }

  // The contact list of an edition, shown in the global dialog.
  QWidget* showContactList(const BuildEnvironment& env) {
    runTask(sendFeedbackEmailOrWechat(env));
    EXPECT_TRUE(QTest::qWaitFor([] { return EZDialog::currentCard() != nullptr; }, 30000));
    return EZDialog::currentCard()->findChild<QWidget*>(QStringLiteral("ContactList"));
  }
  // Compares the end of the row's text, so a caption in front of the value does no harm. Gives
  // null if no row ends with the value.
  static QToolButton* contactButton(QWidget* list, const QString& value) {
    for (auto* row : list->findChildren<QWidget*>(QStringLiteral("ContactWayEntry"))) {
      auto* text = row->findChild<QLabel*>(QStringLiteral("ContactWayText"));
      if (text && text->text().endsWith(value)) return row->findChild<QToolButton*>(QStringLiteral("ContactWayButton"));
    }
    return nullptr;
  }
};

}  // namespace

TEST_F(AboutTest, VersionLineJoinsVersionBuildAndTag) {
  const QString line = aboutVersionLine();
  // With version 1.2.3 and build 45, the line has to begin with "Version No. 1.2.3+45(".
  EXPECT_TRUE(line.startsWith(QStringLiteral("Version No. %1+%2(").arg(TENVO_VERSION, TENVO_BUILD_NUMBER)))
      << qPrintable(line);
  // The tag is exactly eight lower-case hex digits in brackets at the end: "(0a1b2c3d)" passes,
  // while "(0A1B2C3D)" or seven digits do not.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\([0-9a-f]{8}\\)$")).match(line).hasMatch()) << qPrintable(line);
  AboutPage page;
  EXPECT_TRUE(labelTexts(page).contains(line));
}

TEST_F(AboutTest, EntriesFollowTheEdition) {
  const BuildEnvironment& oversea = ENV::instance();
  // The first case below describes the oversea edition, so the test stops here if the global
  // environment is another one.
  ASSERT_EQ(oversea.pubLocal(), PubLocal::oversea);
  struct Case {
    const BuildEnvironment* env;
    QStringList titles;
    bool copyright;
  };
  const Case cases[] = {
      {&oversea, {"Check for updates", "Rate Tenvo", "Contact Us", "Privacy Policy"}, false},
      {&domesticDesktop(), {"Check for updates", "Contact Us", "Privacy Policy"}, true},
  };
  for (const Case& c : cases) {
    AboutPage page(*c.env, nullptr);
    EXPECT_EQ(entryTitles(page), c.titles);
    EXPECT_EQ(labelTexts(page).contains(S::current().Copyright), c.copyright);
    EXPECT_EQ(labelTexts(page).contains(QString::fromUtf8(service_config::kCopyrightLine)), c.copyright);
  }
}

TEST_F(AboutTest, RateAndPrivacyOpenTheirHttpsPages) {
  RecordingUrlOpener urls;
  AboutPage page;
  QTest::mouseClick(entry(page, "Rate Tenvo"), Qt::LeftButton);
  QTest::mouseClick(entry(page, "Privacy Policy"), Qt::LeftButton);
  // Both links are awaited before either is read, because their order is checked as well: rating
  // first, then privacy.
  ASSERT_TRUE(QTest::qWaitFor([&] { return urls.opened.size() == 2; }, 30000));
  EXPECT_EQ(urls.opened[0].toString(),
            QStringLiteral("https://play.google.com/store/apps/details?id=%1").arg(TENVO_PACKAGE_NAME));
  EXPECT_EQ(urls.opened[1].toString(), "https://www.tenvoapp.com/#/policy/privacy_en_US");
}

TEST_F(AboutTest, ContactOpensTheMailProgram) {
  // The argument decides whether opening succeeds. With true the mail link is recorded; with
  // false, as in the next test, nothing is recorded and the dialog takes over.
  RecordingUrlOpener urls(true);
  AboutPage page;
  QTest::mouseClick(entry(page, "Contact Us"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !urls.opened.isEmpty(); }, 30000));
  EXPECT_EQ(urls.opened[0].toString(), QStringLiteral("mailto:%1").arg(service_config::kSupportEmail));
  EXPECT_FALSE(EZDialog::isOpen());
}

TEST_F(AboutTest, ContactWithoutMailProgramOffersTheAddressToCopy) {
  RecordingUrlOpener urls(false);
  AboutPage page;
  QTest::mouseClick(entry(page, "Contact Us"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::currentCard() != nullptr; }, 30000));
  EXPECT_TRUE(urls.opened.isEmpty());
  const QString address = QString::fromLatin1(service_config::kSupportEmail);
  // The address follows the tip directly; a separator would have to be part of the translated
  // text.
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().settingEmailTips + address);
  ASSERT_NE(dialogButton("EZDialogCancel"), nullptr);
  EXPECT_EQ(dialogButton("EZDialogConfirm")->text(), "Copy");
  ASSERT_TRUE(pressDialogButton("EZDialogConfirm"));
  ASSERT_TRUE(QTest::qWaitFor([] { return !toastText().isEmpty(); }, 30000));
  EXPECT_EQ(QApplication::clipboard()->text(), address);
  EXPECT_EQ(toastText(), "Copied");
}

TEST_F(AboutTest, DomesticContactListOpensCopiesOrShowsTheCard) {
  RecordingUrlOpener urls;
  QWidget* list = showContactList(domesticDesktop());
  ASSERT_NE(list, nullptr);
  const QString account = QString::fromLatin1(service_config::kWechatSupportAccount);
  // The three entries are WeChat, Weibo and mail. Each is pressed below, and its glyph tells which
  // action it takes: qr_code, open_in_new or content_copy.
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("ContactWayEntry")).size(), 3);
  EXPECT_EQ(dialogButton("EZDialogConfirm")->text(), "return");

  // WeChat on a desktop: the QR card in place of the list
  QToolButton* wechat = contactButton(list, account);
  ASSERT_NE(wechat, nullptr);
  EXPECT_EQ(wechat->property("glyph").toString(), "qr_code");
  QTest::mouseClick(wechat, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return EZDialog::currentCard() && EZDialog::currentCard()->findChild<QLabel*>("ContactCardImage"); },
      30000));
  EXPECT_FALSE(EZDialog::currentCard()->findChild<QLabel*>("ContactCardImage")->pixmap().isNull());
  ASSERT_TRUE(pressDialogButton("EZDialogConfirm"));

  // Weibo has a link; the mail entry is copied
  list = showContactList(domesticDesktop());
  QToolButton* weibo = nullptr;
  for (auto* row : list->findChildren<QWidget*>(QStringLiteral("ContactWayEntry"))) {
    auto* b = row->findChild<QToolButton*>(QStringLiteral("ContactWayButton"));
    if (b->property("glyph").toString() == "open_in_new") weibo = b;
  }
  ASSERT_NE(weibo, nullptr);
  QTest::mouseClick(weibo, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !urls.opened.isEmpty(); }, 30000));
  EXPECT_EQ(urls.opened[0].toString(), QString::fromLatin1(service_config::kWeiboPage));
  QToolButton* mail = contactButton(list, QString::fromLatin1(service_config::kSupportEmail));
  EXPECT_EQ(mail->property("glyph").toString(), "content_copy");
  QTest::mouseClick(mail, Qt::LeftButton);
  // Read without waiting, so the copy has to be done by the time the click returns.
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(service_config::kSupportEmail));
}

TEST_F(AboutTest, OnAPhoneTheWechatEntryCopiesTheAccount) {
  QWidget* list = showContactList(domesticPhone());
  ASSERT_NE(list, nullptr);
  const QString account = QString::fromLatin1(service_config::kWechatSupportAccount);
  QToolButton* wechat = contactButton(list, account);
  ASSERT_NE(wechat, nullptr);
  EXPECT_EQ(wechat->property("glyph").toString(), "content_copy");
  QTest::mouseClick(wechat, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), account);
  EXPECT_EQ(toastText(), "Copied");
}

TEST_F(AboutTest, ShareCopiesTheInvitationAndSaysSo) {
  // Runs the action without a page; the text and the toast both have to be there when the task
  // ends.
  runTask(shareApp());
  EXPECT_EQ(QApplication::clipboard()->text(),
            "Create your creative photos with Tenvo application! https://www.tenvoapp.com");
  EXPECT_EQ(toastText(), S::current().shareTextCopied);
}

TEST_F(AboutTest, BackButtonClosesThePage) {
  // The routes have to be known before the navigator is created, since it opens its first page by
  // route.
  registerAppRoutes();
  Navigator nav(Routes::home);
  nav.push(Routes::about);
  ASSERT_NE(dynamic_cast<AboutPage*>(nav.currentPage()), nullptr);
  auto* back = nav.currentPage()->findChild<QToolButton*>(QStringLiteral("PageTopBarLeading"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(nav.currentRoute(), Routes::home);
}

TEST_F(AboutTest, CheckForUpdatesWhileTheStartupCheckRunsShowsItsAnswer) {
  ensureTestPreferences();
  // Drops what an earlier check stored under this key, so the start-up check begins from the same
  // state each time.
  sharedPreferences().remove(kLastUpdateCheckKey);
  // the server answers only when let: the start-up check is still waiting when the user asks
  AppInfoCheckScope scope;
  UpdateCheckHost& host = scope.host;
  Completion<> answer;
  // The lambda holds its own copy of answer, yet completing the outer one releases it: copies
  // share one state. It then reports the running version as the latest, which leads to the
  // newest-version message.
  host.appInfoCheck = [answer]() -> QCoro::Task<AppInfo> {
    co_await answer;
    AppInfo info;
    info.version = info.currentVersion = packageInfo().version;
    co_return info;
  };
  // The task is kept instead of being run to its end, so it is still pending when the click comes.
  auto startup = checkAppVersion(false, true);
  AboutPage page;
  page.show();
  QTest::mouseClick(entry(page, "Check for updates"), Qt::LeftButton);
  // Tests isOpen() first, so the parameters are read only while a dialog is up.
  const auto shows = [](const QString& text) {
    return QTest::qWaitFor([&] { return EZDialog::isOpen() && EZDialog::currentParams()->message == text; }, 5000);
  };
  EXPECT_TRUE(shows(S::current().checkingUpdates));
  // The answer has to be released before runTask, which would otherwise wait for a task that
  // cannot finish.
  answer.complete();
  runTask(std::move(startup));
  EXPECT_TRUE(shows(S::current().newestVersion));
  runTask(EZDialog::dismiss());
}
