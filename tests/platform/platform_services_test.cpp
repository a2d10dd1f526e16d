/*
 * Checks three process-wide services: package information, the URL opener and analytics. The first
 * and the last can be set only once, so their tests ask whether that has already happened before
 * setting them. The URL opener gets a recording backend or a counting mail probe, so the tests
 * open nothing on the desktop.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "platform/analytics.h"
#include "platform/package_info.h"
#include "platform/url_opener.h"
#include "qt_print.h"
#include "test_support.h"

TEST(PackageInfoTest, ComesFromTheBuildAndIsSetOnce) {
  const PackageInfo info = runTask(PackageInfo::fromPlatform());
  EXPECT_EQ(info.appName, "Tenvo");
  EXPECT_EQ(info.version, TENVO_VERSION);
  EXPECT_EQ(info.buildNumber, TENVO_BUILD_NUMBER);
  EXPECT_EQ(info.packageName, TENVO_PACKAGE_NAME);
  // The failure of an early read can be seen only while nothing in this process has set the
  // information.
  if (!packageInfoReady()) {
    EXPECT_THROW(packageInfo(), std::logic_error);
    setPackageInfo(info);
  }
  EXPECT_EQ(packageInfo().version, TENVO_VERSION);
  EXPECT_THROW(setPackageInfo(info), std::logic_error);
}

TEST(UrlOpenerTest, OnlyHttpsAndMailAddressesAreHandedOn) {
  QList<QUrl> opened;
  UrlOpener::setBackend([&](const QUrl& u) {
    opened << u;
    return true;
  });
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.tenvoapp.com/#/policy/privacy_en_US", true},
      {"http://example.org/a", false},
      {"HTTPS://www.tenvoapp.com/", true},
      {"mailto:support@tenvoapp.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tenvo.login://callback", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlOpener::open(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
  }
  EXPECT_EQ(opened.size(), 3);
  // The backend holds a reference to the local list, so it must be gone before the test returns.
  UrlOpener::setBackend(nullptr);
}

TEST(UrlOpenerTest, MailNeedsAMailProgramWebAddressesDoNot) {
  for (const bool mailProgram : {false, true}) {
    int probes = 0;
    UrlOpener::setMailHandlerProbe([&]() -> QCoro::Task<bool> {
      ++probes;
      co_return mailProgram;
    });
    EXPECT_EQ(runTask(UrlOpener::canOpen(QUrl("mailto:support@tenvoapp.com"))), mailProgram);
    EXPECT_TRUE(runTask(UrlOpener::canOpen(QUrl("https://www.tenvoapp.com"))));
    EXPECT_FALSE(runTask(UrlOpener::canOpen(QUrl("http://www.tenvoapp.com"))));
    // Of the three questions only the mailto one may run the probe; http is refused without it.
    EXPECT_EQ(probes, 1);
  }
  UrlOpener::setMailHandlerProbe(nullptr);
}

TEST(AnalyticsTest, DesktopSinkDropsEventsAndIsSetOnce) {
  // before initialisation a sender still finds a sink
  analytics().event("NewProject", {{"type", "openImage"}});
  if (!analyticsReady()) runTask(initAnalytics());
  EXPECT_NE(dynamic_cast<AnalyticsPC*>(&analytics()), nullptr);
  analytics().event("ExportImage", {{"type", "saveFile"}, {"result", "true"}});
  try {
    setAnalytics(std::make_unique<AnalyticsPC>());
    FAIL() << "second set";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("analytics"), std::string::npos);
  }
}
