// Text from outside (a user name, a subject, an update message, a project name, a batch file name) is shown as
// it is in every view that shows it: never read as markup, so no picture or link it names is opened.
#include "utils/outside_text.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include "app_info_check_scope.h"
#include "dialog_driver.h"
#include "editor_env.h"
#include "page_env.h"
#include "platform/secure_store.h"
#include "qt_print.h"
#include "signin_client/account_manager.h"
#include "texts/s.h"
#include "ui/account/account_item.h"
#include "ui/account/account_page.h"
#include "ui/batch_page/batch_page.h"
#include "ui/initpage/project_list.h"
#include "ui/version_check.h"
#include "update_check/update_check.h"

namespace {
// Counts the opens of one file (inotify).
class OpenCounter {
 public:
  explicit OpenCounter(const QString& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  int opens() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->mask & IN_OPEN) ++opens_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return opens_;
  }

 private:
  int fd_ = -1;
  int opens_ = 0;
};

// What a tooltip shows of its text, read as QToolTip reads it.
QString shownToolTip(QWidget* w) {
  const QString tip = w->toolTip();
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// Hovers the widget long enough for its tooltip, as a user would.
void hover(QWidget* w) {
  QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(w, &e);
  drainEvents();
}

QLabel* labelShowing(QWidget* root, const QString& text) {
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (l->text() == text) return l;
  }
  return nullptr;
}
}  // namespace

class OutsideTextTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    ASSERT_TRUE(folder.isValid());
    // the pictures the markup names: one here (by a relative name, as a file name must be) and the endless one
    QImage(4, 4, QImage::Format_ARGB32).save(folder.filePath("probe.png"));
    oldCwd = QDir::currentPath();
    QDir::setCurrent(folder.path());
    counter = std::make_unique<OpenCounter>(folder.filePath("probe.png"));
    ASSERT_TRUE(counter->valid());
  }
  void TearDown() override {
    QDir::setCurrent(oldCwd);
    resetAccountMangerForTests();
    EditorEnv::TearDown();
  }

  AccountManger& signedInAs(LogtoUserInfoResponse info) {
    AccountManagerOptions o;
    o.config.endpoint = QStringLiteral("https://127.0.0.1:1");
    o.config.appId = QStringLiteral("tenvoTestClient000001");
    o.config.resources = {o.config.endpoint};
    o.client.store = std::make_shared<MemorySecureStore>();
    o.client.warmUp = false;
    initAccountManger(o);
    AccountManger& m = accountManger();
    runTask(m.recovered());
    m.userInfo = info;
    return m;
  }
  // Shows the widget and paints it once, where a rich text would be laid out and its pictures loaded.
  static void showAndPaint(QWidget* w) {
    w->resize(500, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->grab();
    drainEvents();
  }

  QTemporaryDir folder;
  QString oldCwd;
  std::unique_ptr<OpenCounter> counter;
};

// With a slash: the user name, the subject and the update message.
const QString kMarkup =
    QStringLiteral(R"(<b>B</b><img src="/dev/zero"><img src="probe.png"><a href="file:///etc/passwd">x</a>)");
// Without one, and so without closing tags: a project or file name.
const QString kNameMarkup = QStringLiteral(R"(<b>B<img src="probe.png"><a href="probe.png">x)");

TEST_F(OutsideTextTest, UserNameAndSubjectAreShownAsTheyAre) {
  const struct {
    const char* where;
    bool asName;
    const char* label;
    QString shown;
  } cases[] = {
      {"user name", true, "AccountItemTitle", kMarkup},
      {"subject", false, "UserIDText", QStringLiteral("ID: ") + kMarkup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    LogtoUserInfoResponse info;
    info.sub = c.asName ? QStringLiteral("user-1") : kMarkup;
    if (c.asName) info.name = kMarkup;
    signedInAs(info);
    AccountPage page;
    showAndPaint(&page);
    QLabel* label = nullptr;
    for (QLabel* l : page.findChildren<QLabel*>(QString::fromLatin1(c.label))) {
      if (l->isVisible()) label = l;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.shown);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // a rich text reads its pictures as it is laid out and painted, which showAndPaint has done
    EXPECT_EQ(counter->opens(), 0);
    resetAccountMangerForTests();
  }
}

TEST_F(OutsideTextTest, UpdateMessageIsShownAsItIs) {
  ensureTestPreferences();
  AppInfoCheckScope scope;
  UpdateCheckHost& host = scope.host;
  host.appInfoCheck = []() -> QCoro::Task<AppInfo> {
    AppInfo info;
    info.version = QStringLiteral("999.0");
    info.currentVersion = QStringLiteral("1.0.0");
    info.downUrl = QStringLiteral("https://downloads.example/tenvo.deb");
    info.versionDesc = QJsonObject{{"en_us", kMarkup}, {"zh_cn", kMarkup}};
    co_return info;
  };
  auto check = checkAppVersion(true, false);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen() && labelShowing(EZDialog::currentCard(), kMarkup); }));
  QWidget* card = EZDialog::currentCard();
  card->grab();
  drainEvents();
  EXPECT_EQ(labelShowing(card, kMarkup)->textFormat(), Qt::PlainText);
  EXPECT_EQ(counter->opens(), 0);
  answerDialog(false);
  runTask(std::move(check));
}

// A name, a subject or an update message that would cost seconds to lay out (one letter under 200 000
// combining marks, 900 KB of text) is cut before layout: the page builds and repaints at once.
TEST_F(OutsideTextTest, CostlyTextBuildsAndRepaintsAtOnce) {
  const QChar acute(0x0301);
  const struct {
    const char* where;
    bool asName;
    QString text;
  } cases[] = {
      {"a name of one letter and 200 000 marks", true, "a" + QString(200000, acute)},
      {"a 900 KB name", true, QString(450000, QChar(0x4E00))},
      {"a subject of one letter and 20 000 marks", false, "s" + QString(20000, acute)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    LogtoUserInfoResponse info;
    info.sub = c.asName ? QStringLiteral("user-1") : c.text;
    if (c.asName) info.name = c.text;
    signedInAs(info);
    QElapsedTimer clock;
    clock.start();
    AccountPage page;
    showAndPaint(&page);
    const qint64 buildMs = clock.restart();
    page.grab();
    const qint64 repaintMs = clock.elapsed();
    std::printf("%s: page built in %lld ms, repainted in %lld ms\n", c.where, static_cast<long long>(buildMs),
                static_cast<long long>(repaintMs));
    EXPECT_LT(buildMs, 1000);
    EXPECT_LT(repaintMs, 250);
    const QString shown = page.accountItem()->title();
    EXPECT_LE(shown.size(), (kOutsideNameMaxChars + 1) * (kOutsideMaxMarks + 1));
    resetAccountMangerForTests();
  }

  ensureTestPreferences();
  AppInfoCheckScope scope;
  UpdateCheckHost& host = scope.host;
  const QString message = "m" + QString(200000, acute);
  host.appInfoCheck = [message]() -> QCoro::Task<AppInfo> {
    AppInfo info;
    info.version = QStringLiteral("999.0");
    info.currentVersion = QStringLiteral("1.0.0");
    info.downUrl = QStringLiteral("https://downloads.example/tenvo.deb");
    info.versionDesc = QJsonObject{{"en_us", message}, {"zh_cn", message}};
    co_return info;
  };
  QElapsedTimer clock;
  clock.start();
  auto check = checkAppVersion(true, false);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen() && EZDialog::currentCard(); }));
  EZDialog::currentCard()->grab();
  const qint64 shownMs = clock.elapsed();
  std::printf("an update message of 200 000 marks: shown in %lld ms\n", static_cast<long long>(shownMs));
  EXPECT_LT(shownMs, 1000);
  EXPECT_FALSE(labelShowing(EZDialog::currentCard(), message));
  answerDialog(false);
  runTask(std::move(check));
}

TEST_F(OutsideTextTest, ProjectNameIsShownAsItIsOnItsCardAndInItsTooltip) {
  ProjectInfo info(folder.filePath("p"));
  info.projectName = kNameMarkup;
  ProjectView card(
      info, [] {}, [](ProjectAction) {});
  showAndPaint(&card);
  // the card cuts a long name with an ellipsis, of the text as it is
  QLabel* name = card.nameLabel();
  EXPECT_EQ(name->text(), name->fontMetrics().elidedText(kNameMarkup, Qt::ElideRight, name->width()));
  EXPECT_TRUE(name->text().startsWith(QStringLiteral("<b>B")));
  EXPECT_EQ(card.nameLabel()->textFormat(), Qt::PlainText);
  hover(card.nameLabel());
  EXPECT_EQ(shownToolTip(card.nameLabel()), kNameMarkup);
  drainEvents();
  EXPECT_EQ(counter->opens(), 0);
}

TEST_F(OutsideTextTest, BatchFileNameIsShownAsItIsInItsTooltip) {
  const QString path = folder.filePath(kNameMarkup + QStringLiteral(".png"));
  ImageItem cell(ImageProcessFile::failedResult(path, QStringLiteral("damaged")), [] {});
  showAndPaint(&cell);
  hover(&cell);
  EXPECT_TRUE(shownToolTip(&cell).contains(kNameMarkup + QStringLiteral(".png"))) << shownToolTip(&cell).toStdString();
  drainEvents();
  EXPECT_EQ(counter->opens(), 0);
}
