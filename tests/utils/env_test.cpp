/*
 * Checks write-once values, the settings a build environment derives from its edition, install
 * channel and platform, and the addresses and contact ways chosen from them. A BuildEnvironment is
 * constructed from plain strings and needs exactly one init() before its derived fields are read;
 * after that it can be handed to UrlInfo and ContactWay. The tests build their own instances,
 * except for the one that reads the process-wide ENV.
 */
#include "utils/env.h"

#include <gtest/gtest.h>

#include "qt_print.h"
#include "utils/contact_way.h"
#include "utils/set_once.h"
#include "utils/url_info.h"

TEST(SetOnceTest, SecondSetAndEarlyReadAreErrors) {
  // The name serves the error messages: both failures below must mention it, so that a misuse can
  // be traced to its value.
  SetOnce<int> g("widgetCount");
  EXPECT_FALSE(g.isSet());
  try {
    (void)g.get();
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could take for the expected error.
    FAIL() << "read before set";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("widgetCount"), std::string::npos);
  }
  g.set(3);
  EXPECT_EQ(g.get(), 3);
  try {
    g.set(4);
    FAIL() << "second set";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("widgetCount"), std::string::npos);
  }
  // The refused second set must leave the first value in place.
  EXPECT_EQ(g.get(), 3);
}

TEST(BuildEnvironmentTest, EditionsAndPlatforms) {
  struct Case {
    const char* pubLocal;
    HostPlatform platform;
    DistChannel dist;
    bool copyright, patch, mobile;
    const char* domain;
    int contactWays;
  };
  const Case cases[] = {
      {"oversea", HostPlatform::windows, DistChannel::internalWindows, false, true, false, "tenvoapp.com", 1},
      {"oversea", HostPlatform::linuxDesktop, DistChannel::internalWindows, false, true, false, "tenvoapp.com", 1},
      {"oversea", HostPlatform::android, DistChannel::googlePlay, false, true, true, "tenvoapp.com", 1},
      {"oversea", HostPlatform::iOS, DistChannel::overseaAppStore, false, true, true, "tenvoapp.com", 1},
      {"internal", HostPlatform::android, DistChannel::internalAndroid, true, false, true, "tenvoapp.cn", 3},
      {"internal", HostPlatform::iOS, DistChannel::internalAppStore, true, false, true, "tenvoapp.cn", 3},
      {"internal", HostPlatform::windows, DistChannel::internalWindows, true, false, false, "tenvoapp.cn", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pubLocal) + " " + std::to_string(static_cast<int>(c.platform)));
    // The install channel is the same in each row, so the differences come from edition and
    // platform alone.
    BuildEnvironment env(c.pubLocal, "direct", c.platform);
    env.init();
    EXPECT_EQ(env.distChannel(), c.dist);
    EXPECT_EQ(env.showCopyright(), c.copyright);
    EXPECT_EQ(env.supportPatchMethod(), c.patch);
    EXPECT_EQ(env.isMobile(), c.mobile);
    EXPECT_EQ(env.isPC(), !c.mobile);
    EXPECT_EQ(env.serverDomain().toStdString(), c.domain);
    EXPECT_EQ(ContactWay::contactWayList(env).size(), c.contactWays);
  }
}

TEST(BuildEnvironmentTest, FieldsAreSetOnceAndNotReadEarly) {
  BuildEnvironment env("oversea", "direct", HostPlatform::windows);
  EXPECT_FALSE(env.initialized());
  // Derived fields throw before init() instead of returning a default that could pass for a real
  // setting.
  EXPECT_THROW(env.distChannel(), std::logic_error);
  EXPECT_THROW(env.serverDomain(), std::logic_error);
  EXPECT_THROW(env.showCopyright(), std::logic_error);
  env.init();
  try {
    env.init();
    FAIL() << "second init";
  } catch (const std::logic_error& e) {
    // The message must name distChannel, so a second init() has to stop at that field; changing
    // the order in which init() sets its fields can break this.
    EXPECT_NE(std::string(e.what()).find("distChannel"), std::string::npos);
  }
}

TEST(BuildEnvironmentTest, SettingsAreResolvedByName) {
  EXPECT_EQ(BuildEnvironment("internal", "huawei", HostPlatform::android).installChannel(), InstallChannel::huawei);
  // Names match by exact case, and an unknown or empty install channel quietly becomes none.
  EXPECT_EQ(BuildEnvironment("internal", "Huawei", HostPlatform::android).installChannel(), InstallChannel::none);
  EXPECT_EQ(BuildEnvironment("oversea", "", HostPlatform::android).installChannel(), InstallChannel::none);
  // An unknown edition is an error, unlike an unknown install channel, but it surfaces only on
  // reading or on init(), not in the constructor.
  BuildEnvironment bad("overseas", "direct", HostPlatform::windows);
  EXPECT_THROW(bad.pubLocal(), std::invalid_argument);
  EXPECT_THROW(bad.init(), std::invalid_argument);
  EXPECT_EQ(enumName(InstallChannel::GooglePlay), "GooglePlay");
  EXPECT_EQ(enumName(DistChannel::internalWindows), "internalWindows");
}

TEST(BuildEnvironmentTest, TheBuildIsTheInternationalDesktopEdition) {
  // Another test in the same process may already have initialised ENV, and an environment accepts
  // only one init().
  if (!ENV::initialized()) ENV::init();
  EXPECT_EQ(ENV::pubLocal(), PubLocal::oversea);
  EXPECT_EQ(ENV::installChannel(), InstallChannel::direct);
  EXPECT_TRUE(ENV::isPC());
  EXPECT_FALSE(ENV::isMobile());
  EXPECT_NE(ENV::distChannel(), DistChannel::internalAndroid);
}

TEST(UrlInfoTest, AddressesPerEdition) {
  BuildEnvironment oversea("oversea", "direct", HostPlatform::windows);
  BuildEnvironment internal("internal", "cn", HostPlatform::android);
  oversea.init();
  internal.init();
  // The edition picks the domain, .com or .cn, while the path stays the same.
  EXPECT_EQ(UrlInfo::apiEndpoint(oversea), "https://account.tenvoapp.com/quorvaneapi");
  EXPECT_EQ(UrlInfo::apiEndpoint(internal), "https://account.tenvoapp.cn/quorvaneapi");
  EXPECT_EQ(UrlInfo::customRedirectUri(oversea), "https://www.tenvoapp.com/login_callback.html");
  EXPECT_EQ(UrlInfo::customRedirectUri(internal), "https://www.tenvoapp.cn/login_callback.html");
  EXPECT_EQ(oversea.officialWebsiteUrl(), "https://www.tenvoapp.com");
  EXPECT_EQ(internal.officialWebsiteUrl(), "https://www.tenvoapp.cn");
  // the policies live on the international site whatever the edition, in the texts' language
  EXPECT_EQ(UrlInfo::privacy("zh_CN"), "https://www.tenvoapp.com/#/policy/privacy_zh_CN");
  EXPECT_EQ(UrlInfo::privacy("en_US"), "https://www.tenvoapp.com/#/policy/privacy_en_US");
  // A language without its own policy page gets the English one.
  EXPECT_EQ(UrlInfo::tos("fr_FR"), "https://www.tenvoapp.com/#/policy/tos_en_US");
}

TEST(ContactWayTest, ListsPerEditionAndFreshEachTime) {
  BuildEnvironment internal("internal", "cn", HostPlatform::android);
  internal.init();
  const auto ways = ContactWay::contactWayList(internal);
  // ASSERT ends the test here, because indexing a shorter list below would go out of bounds.
  ASSERT_EQ(ways.size(), 3);
  EXPECT_EQ(ways[0].title, QStringLiteral("微信"));
  EXPECT_EQ(ways[0].icon, "wechat");
  EXPECT_EQ(ways[0].image, "assets/image/wechatcard.png");
  EXPECT_EQ(ways[1].title, QStringLiteral("微博"));
  EXPECT_FALSE(ways[1].link.isEmpty());
  EXPECT_EQ(ways[2].title, "Email");
  EXPECT_EQ(ways[2].icon, "email");

  BuildEnvironment oversea("oversea", "direct", HostPlatform::windows);
  oversea.init();
  auto first = ContactWay::contactWayList(oversea);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(first[0].title, "Email");
  // The returned list is altered in both an entry and its length; the next call must show neither
  // change, so callers may edit what they receive.
  first[0].value = "changed";
  first.append(first[0]);
  const auto second = ContactWay::contactWayList(oversea);
  EXPECT_EQ(second.size(), 1);
  EXPECT_NE(second[0].value, "changed");
}
