/*
 * Checks version comparison, the flow of dialogs around an update check and the reading of the
 * server's answer. FakeHost stands in for the application: a test sets its fields, drives
 * checkVersion to the end with runTask and reads which dialogs, links and requests were recorded.
 * The stored time of the last check lives in the host, so it carries over from one check to the
 * next and decides whether an unforced one stays silent. Some tests replace a single callback,
 * either to hold a request or a dialog open with a Completion or to send the request to the test
 * provider.
 */
#include "update_check/update_check.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "provider_fixture.h"
#include "run_task.h"
#include "signin_client/account_manager.h"
#include "test_support.h"
#include "threads/completion.h"

// The result is the sign of comparing a with b: 1 when a is newer, -1 when it is older, 0 when
// they are equal.
struct VersionCase {
  const char* a;
  const char* b;
  int result;
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// VersionCase; without it a failing case would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, ComparesDecimalPartsFromTheLeft) {
  EXPECT_EQ(AppInfo::compareVersions(GetParam().a, GetParam().b), GetParam().result);
  // Swapping the arguments must flip the sign, so each row also covers the opposite direction.
  EXPECT_EQ(AppInfo::compareVersions(GetParam().b, GetParam().a), -GetParam().result);
}

// Parts compare as numbers and missing parts count as zero: 1.10 beats 1.9 because 10 > 9,
// although it sorts first as text, and 1.2 equals 1.2.0.
INSTANTIATE_TEST_SUITE_P(Table, CompareVersions,
                         ::testing::Values(VersionCase{"1.2", "1.2.0", 0}, VersionCase{"1.10", "1.9", 1},
                                           VersionCase{"2", "1.99.99", 1}, VersionCase{"1.2.9", "1.2.10", -1},
                                           VersionCase{"0.9", "1", -1}, VersionCase{"1.0.0", "1", 0}));

TEST(CompareVersionsBad, AnythingButDigitsAndDotsFailsWherever) {
  // Signs and surrounding spaces are listed because QString::toInt accepts them, and digits of
  // other scripts because QChar::isDigit does; a check resting on either alone would let them
  // through.
  const QString bad[] = {"1.x", "", "1..2", "1.-2", "1.+2", "1.2 ", "1.2.", ".1", " 1.2",
                         // junk after a part that already differs from the other version's
                         QStringLiteral("9.9.9") + QChar(0) + QStringLiteral("\n\u202e"), QStringLiteral("2.0\u202e"),
                         QStringLiteral("3.0-beta"),
                         // digits of other scripts
                         QStringLiteral("\uff12.0"), QStringLiteral("2.\u0663")};
  for (const QString& v : bad) {
    // The bad text is tried on both sides. 9.9.9 with junk behind it already differs from 1.0 in
    // the first part, so the comparison may not stop there without having checked the rest.
    EXPECT_THROW(AppInfo::compareVersions(v, "1.0"), std::invalid_argument) << v.toStdString();
    EXPECT_THROW(AppInfo::compareVersions("1.0", v), std::invalid_argument) << v.toStdString();
  }
}

TEST(StandardLangcode, ChineseLocalesAndEverythingElse) {
  // Case is ignored, but only plain zh and zh_CN count as Chinese here. zh_TW gets en_us, unlike
  // the choice of interface texts, which gives it zh_CN.
  for (const char* zh : {"zh", "zh_CN", "ZH-cn"}) EXPECT_EQ(standardLangcode(zh), "zh_cn");
  for (const char* en : {"en", "zh_TW", "de_DE", ""}) EXPECT_EQ(standardLangcode(en), "en_us");
}

namespace {
// A host whose dialogs and preference are plain records.
struct FakeHost {
  qint64 now = 10'000'000'000;
  // Empty means that no time is stored, which lets an unforced check go ahead.
  std::optional<qint64> last;
  QString version = "1.5.0";
  QString downUrl = "https://downloads.example/tenvo.deb";
  bool failRequest = false;
  bool answer = false;
  QStringList shown;
  QList<QUrl> opened;
  int requests = 0;
  UpdateCheckHost host;

  // The callbacks capture this, so a FakeHost must stay where it was built; a copy would still
  // record into the original.
  FakeHost() {
    host.nowMs = [this] { return now; };
    host.lastCheck = [this] { return last; };
    host.setLastCheck = [this](qint64 t) { last = t; };
    host.removeLastCheck = [this] { last.reset(); };
    host.localeName = [] { return QStringLiteral("zh_CN"); };
    host.appInfoCheck = [this]() -> QCoro::Task<AppInfo> {
      // Counted before the failure is thrown, so a failed request is a request too.
      ++requests;
      if (failRequest) throw std::runtime_error("no connection");
      AppInfo a;
      a.version = version;
      a.currentVersion = "1.2.0";
      a.downUrl = downUrl;
      // The key is the form standardLangcode gives for the host's zh_CN, which is how this text
      // reaches the question.
      a.versionDesc = QJsonObject{{"zh_cn", "新功能"}};
      co_return a;
    };
    host.showChecking = [this] { shown << "checking"; };
    host.showError = [this] { shown << "error"; };
    host.showNewest = [this] { shown << "newest"; };
    host.askUpdate = [this](QString message) -> QCoro::Task<bool> {
      shown << "ask:" + message;
      co_return answer;
    };
    // No expected list contains this entry, so the tests that compare the whole of shown would
    // fail if a dialog were closed through the host.
    host.closeDialog = [this] { shown << "close"; };
    host.openExternal = [this](QUrl u) { opened << u; };
  }
};
}  // namespace

TEST(CheckVersion, TenDaysOfSilenceAfterADeclinedOffer) {
  FakeHost h;
  runTask(checkVersion(h.host));
  EXPECT_EQ(h.shown, QStringList{"ask:新功能"});
  ASSERT_EQ(h.last, h.now);  // declined: the time is kept
  h.shown.clear();
  // The clock moves from 10,000,000,000 to 10,864,000,000 ms, so the time passed equals the limit
  // and does not yet exceed it.
  h.now += kUpdateSilenceMs;
  runTask(checkVersion(h.host));
  EXPECT_EQ(h.requests, 1);  // exactly ten days: still silent
  h.now += 1;
  runTask(checkVersion(h.host));
  EXPECT_EQ(h.requests, 2);
}

TEST(CheckVersion, AClockSetBackCountsAsTheSilenceBeingOver) {
  FakeHost h;
  // The stored time lies 1000 ms ahead, a difference of -1000. Testing only whether that exceeds
  // the limit would keep the check silent until the clock caught up.
  h.last = h.now + 1000;
  runTask(checkVersion(h.host));
  EXPECT_EQ(h.requests, 1);
}

TEST(CheckVersion, ForcedCheckAsksAtOnceAndLiftsTheSilence) {
  FakeHost h;
  // Five milliseconds ago is well inside the silence, so an unforced check would make no request.
  h.last = h.now - 5;
  h.answer = true;
  runTask(checkVersion(h.host, true, false));
  EXPECT_EQ(h.shown, (QStringList{"checking", "ask:新功能"}));
  // No time is left behind, so the next automatic check is not held back.
  EXPECT_FALSE(h.last);
  EXPECT_EQ(h.opened, QList<QUrl>{QUrl(h.downUrl)});
}

TEST(CheckVersion, QuietCheckShowsNoProgressNoErrorAndNoLatestVersion) {
  FakeHost h;
  // Equal to the current version 1.2.0, since the missing part counts as zero.
  h.version = "1.2";
  runTask(checkVersion(h.host));
  h.failRequest = true;
  runTask(checkVersion(h.host));
  EXPECT_TRUE(h.shown.isEmpty());
  // Neither finding nothing new nor failing starts the ten days; here only a declined offer does.
  EXPECT_FALSE(h.last);
}

TEST(CheckVersion, MalformedVersionEndsTheLoudCheckWithTheErrorForm) {
  FakeHost h;
  h.version = "1.x.0";
  runTask(checkVersion(h.host, true, false));
  EXPECT_EQ(h.shown, (QStringList{"checking", "error"}));
}

TEST(CheckVersion, UpdateLinkThatIsNotHttpsIsNotOpened) {
  FakeHost h;
  h.answer = true;
  h.downUrl = "http://downloads.example/tenvo.deb";
  runTask(checkVersion(h.host, true, false));
  EXPECT_TRUE(h.opened.isEmpty());
  // The user has already said yes by then, so the refusal appears after the progress and the
  // question.
  EXPECT_EQ(h.shown.last(), "error");
}

TEST(CheckVersion, OneCheckAtATime) {
  FakeHost h;
  Completion<> release;
  // The question stays open until release completes, which keeps the first check running.
  h.host.askUpdate = [&](QString) -> QCoro::Task<bool> {
    co_await release;
    co_return false;
  };
  auto first = checkVersion(h.host, true, true);
  runTask(checkVersion(h.host));  // the automatic check returns at once
  EXPECT_EQ(h.requests, 1);
  release.complete();
  runTask(std::move(first));
  // The declined offer has just started the silence, so only a forced check shows that a new one
  // may begin.
  runTask(checkVersion(h.host, true, true));
  EXPECT_EQ(h.requests, 2);
}

TEST(CheckVersion, ForcedCheckWhileTheStartupCheckRunsShowsItsResult) {
  struct Case {
    const char* name;
    QString serverVersion;
    bool fail;
    QStringList shown;
  };
  const Case cases[] = {
      {"nothing newer", "1.2.0", false, {"checking", "newest"}},
      {"no connection", "1.2.0", true, {"checking", "error"}},
      {"an update: offered once, by the running check", "1.5.0", false, {"checking", "ask:新功能"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost h;
    h.version = c.serverVersion;
    h.failRequest = c.fail;
    Completion<> release;
    // A copy is needed because the replacement calls it; calling through h.host would make the
    // replacement call itself.
    const auto plain = h.host.appInfoCheck;
    h.host.appInfoCheck = [&]() -> QCoro::Task<AppInfo> {
      co_await release;
      co_return co_await plain();
    };
    // This check stops at the gate before the request is counted, so the forced one finds it still
    // running.
    auto startup = checkVersion(h.host);
    auto forced = checkVersion(h.host, true, false);
    drainEvents();
    EXPECT_EQ(h.shown, QStringList{"checking"}) << "the forced check shows its progress at once";
    // The forced check has to wait for the running check's result instead of making its own
    // request.
    EXPECT_FALSE(forced.isReady());
    release.complete();
    runTask(std::move(startup));
    runTask(std::move(forced));
    EXPECT_EQ(h.requests, 1);
    // The startup check is quiet, so newest and error can appear only on behalf of the forced
    // check that joined it.
    EXPECT_EQ(h.shown, c.shown);
  }
}

TEST(AppInfoFromJson, ReadsTheServersAnswerAndRefusesMissingKeys) {
  const QJsonObject info{{"version", "2.0"},
                         {"remark", "r"},
                         {"name", "n"},
                         {"down_url", "https://d"},
                         {"versionDesc", QJsonObject{{"en_us", "x"}}}};
  // The info value is JSON text inside the outer object, not a nested object, so reading it takes
  // a second parse.
  const QString text = QString::fromUtf8(QJsonDocument(info).toJson());
  const AppInfo a = AppInfo::fromJson({{"id", "1"}, {"info", text}}, "1.0");
  EXPECT_TRUE(a.hasUpdate());
  EXPECT_EQ(a.upgradeLink(InstallChannel::direct), "https://d");
  EXPECT_EQ(a.upgradeLink(InstallChannel::GooglePlay), "market://details?id=com.halvorent.tenvo");
  for (const char* key : {"version", "remark", "name", "down_url", "versionDesc"}) {
    // Each round removes one key from a fresh copy, so a failure points to that key alone.
    QJsonObject less = info;
    less.remove(key);
    EXPECT_THROW(AppInfo::fromJson({{"id", "1"}, {"info", QString::fromUtf8(QJsonDocument(less).toJson())}}, "1.0"),
                 std::runtime_error)
        << key;
  }
  EXPECT_THROW(AppInfo::fromJson({{"info", text}}, "1.0"), std::runtime_error);
  EXPECT_THROW(AppInfo::fromJson({{"id", "1"}, {"info", "not json"}}, "1.0"), std::runtime_error);
}

TEST(AppInfoCheck, AsksTheMakersServerWithTheVersionAndNoToken) {
  TestProvider& p = TestProvider::get();
  // The provider is shared between tests, so what earlier ones configured or recorded is cleared
  // first.
  p.reset();
  p.control("/test/config", {{"appVersion", "1.3.1"}});
  const AppInfo a = runTask(appInfoCheck(p.origin() + "/quorvaneapi", "1.3.0"));
  EXPECT_EQ(a.version, "1.3.1");
  EXPECT_TRUE(a.hasUpdate());
  const QJsonObject stats = p.stats();
  EXPECT_EQ(stats.value("lastVer").toString(), "1.3.0");
  // The last entry belongs to the request just made; none is how the provider records a request
  // without a bearer token.
  EXPECT_EQ(stats.value("apiBearer").toArray().last().toString(), "none");
}

// What the update server sends is offered only when its version is whole digits and dots; anything else is the
// server's error, shown by a loud check and never offered.
TEST(AppInfoCheck, OnlyAWellFormedVersionIsOffered) {
  struct Case {
    const char* info;
    QStringList shown;
  };
  const Case cases[] = {
      {"normal", {"checking", "ask:Faster brushes"}},
      {"junk-version", {"checking", "error"}},
      {"bad-version", {"checking", "error"}},
  };
  TestProvider& p = TestProvider::get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    p.reset();
    p.control("/test/config", {{"appVersion", "9.9.9"}, {"info", c.info}});
    FakeHost h;
    // The expected question is the English description, so the Chinese default of the host is
    // replaced.
    h.host.localeName = [] { return QStringLiteral("en"); };
    h.host.appInfoCheck = [&p] { return appInfoCheck(p.origin() + "/quorvaneapi", "1.3.0"); };
    runTask(checkVersion(h.host, true, false));
    EXPECT_EQ(h.shown, c.shown);
    // The host's answer stays no, so even the well-formed version opens no link.
    EXPECT_TRUE(h.opened.isEmpty());
  }
}
