/*
 * Compares the English and Chinese text tables with each other, with the TENVO_TEXT_KEYS list and
 * with the members of S, then checks how locale names are normalised and how a list of preferred
 * locales chooses a language. The tables are built directly and serve as the reference, while
 * S::load installs a language that S::current and MessageLookup::defaultLocale then report. That
 * current language outlives a test, so the tests that load one share a fixture that puts English
 * back. The locale tests at the end load nothing and do without it.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "qt_print.h"
#include "texts/app_localization_delegate.h"
#include "texts/message_lookup.h"
#include "texts/messages_en.h"
#include "texts/messages_zh_cn.h"
#include "texts/s.h"

namespace {

// Returning a set makes the comparison of two tables independent of their iteration order.
QSet<QString> keysOf(const MessageLookupByLibrary& t) {
  QSet<QString> keys;
  for (auto it = t.messages().cbegin(); it != t.messages().cend(); ++it) keys.insert(it.key());
  return keys;
}

// Restores English after each test so other tests see the default language.
class TextsTest : public ::testing::Test {
 protected:
  void TearDown() override { S::load(QStringLiteral("en")); }
};

}  // namespace

TEST_F(TextsTest, BothTablesHaveTheSameKeysAndNoEmptyText) {
  const MessageLookupEn en;
  const MessageLookupZhCN zh;
  EXPECT_EQ(keysOf(en), keysOf(zh));
  // every key of the program's list is in the table, and nothing else
#define COUNT_KEY(member, key, text) +1
  // Each list entry expands to +1, so a list of three keys becomes 0 +1 +1 +1 and the expected
  // size follows the list by itself.
  EXPECT_EQ(en.messages().size(), 0 TENVO_TEXT_KEYS(COUNT_KEY));
#undef COUNT_KEY
  // The casts give both pointers one type; a braced list of two different pointer types would not
  // compile here.
  for (const MessageLookupByLibrary* t :
       {static_cast<const MessageLookupByLibrary*>(&en), static_cast<const MessageLookupByLibrary*>(&zh)}) {
    for (auto it = t->messages().cbegin(); it != t->messages().cend(); ++it) {
      // Trimming first makes a text of nothing but spaces count as empty.
      EXPECT_FALSE(it.value().trimmed().isEmpty()) << t->localeName().toStdString() << " " << it.key().toStdString();
    }
  }
}

TEST_F(TextsTest, EveryMemberReadsItsKeyInTheLoadedLanguage) {
  const MessageLookupEn en;
  const MessageLookupZhCN zh;
  const S& english = S::load(QStringLiteral("en"));
// The member is compared with the table and also with the list's own text, so a table and a member
// that agree on a wrong text still fail.
#define CHECK_EN(member, key, text)                                 \
  EXPECT_EQ(english.member, en.lookup(QStringLiteral(key))) << key; \
  EXPECT_EQ(english.member, QString::fromUtf8(text)) << key;
  TENVO_TEXT_KEYS(CHECK_EN)
#undef CHECK_EN
  const S& chinese = S::load(QStringLiteral("zh_CN"));
// The list carries only the English text, so the Chinese members can be checked against their
// table alone.
#define CHECK_ZH(member, key, text) EXPECT_EQ(chinese.member, zh.lookup(QStringLiteral(key))) << key;
  TENVO_TEXT_KEYS(CHECK_ZH)
#undef CHECK_ZH
}

TEST_F(TextsTest, TellingRowsInBothLanguages) {
  struct Row {
    // A pointer to member lets one row read the same text from both S objects.
    QString S::*member;
    const char* en;
    const char* zh;
  };
  const Row rows[] = {
      {&S::langCode, "en_US", "zh_CN"},
      {&S::Confirm, "Confirm", "确认"},
      {&S::Cancel, "Cancel", "取消"},
      {&S::processing, "Processing", "正在处理中"},
      {&S::Source_Image, "Source", "原图"},
      {&S::Rating_support, "Rate Tenvo", "评分支持"},
      {&S::Share_Tenvo, "Share Tenvo", "分享Tenvo"},
      {&S::edgeOptimzationTips, "Optimizing edges disables editing.\nCancel edge optimization to edit again.",
       "边缘优化后不支持编辑\n如需编辑请先取消边缘优化"},
      {&S::and_, "and", "和"},
      {&S::VersionNo, "Version No. ", "版本号："},
      {&S::settingEmailTips,
       "Please set up your email program so that you can send feedback. Alternatively, you can send feedback to ",
       "请设置您的电子邮件程序，以便能够发送反馈信息。或者您可以将反馈信息发送至"},
      {&S::exit, "exit", "退出"},
      {&S::checkingUpdates, "Checking for updates...", "正在检查更新..."},
      {&S::Sign_in, "Sign in", "登录"},
  };
  // Both references are used side by side below, which relies on the second load leaving the first
  // S alive.
  const S& en = S::load(QStringLiteral("en"));
  const S& zh = S::load(QStringLiteral("zh_CN"));
  for (const Row& r : rows) {
    EXPECT_EQ(en.*r.member, QString::fromUtf8(r.en));
    EXPECT_EQ(zh.*r.member, QString::fromUtf8(r.zh));
  }
  EXPECT_TRUE(en.edgeOptimzationTips.contains(QLatin1Char('\n')));
}

TEST_F(TextsTest, LoadReplacesCurrentAndKeepsEarlierTextsAlive) {
  const S& before = S::load(QStringLiteral("en"));
  EXPECT_EQ(MessageLookup::defaultLocale(), "en");
  // The name is given in lower case with a hyphen; the default locale below must still come out as
  // zh_CN.
  const S& after = S::load(QStringLiteral("zh-cn"));
  // Comparing addresses shows that load returns the very object current() hands out, not a copy.
  EXPECT_EQ(&S::current(), &after);
  EXPECT_EQ(S::current().langCode, "zh_CN");
  EXPECT_EQ(MessageLookup::defaultLocale(), "zh_CN");
  // views built before the switch keep their old texts
  EXPECT_EQ(before.Cancel, "Cancel");
  S::load(QStringLiteral("en"));
  EXPECT_EQ(S::current().langCode, "en_US");
}

TEST_F(TextsTest, LocaleWithoutTableLoadsEnglish) {
  EXPECT_FALSE(initializeMessages(QStringLiteral("fr_FR")));
  const S& s = S::load(QStringLiteral("fr_FR"));
  EXPECT_EQ(s.Cancel, "Cancel");
  EXPECT_EQ(s.langCode, "en_US");
  // The requested name is kept although the English table is in use, so defaultLocale does not
  // tell which texts are loaded; langCode does.
  EXPECT_EQ(MessageLookup::defaultLocale(), "fr_FR");
  // a regional English finds the English table by its first two letters
  EXPECT_TRUE(initializeMessages(QStringLiteral("en_GB")));
  EXPECT_EQ(S::load(QStringLiteral("en_GB")).Cancel, "Cancel");
}

TEST(LocaleNames, CanonicalForms) {
  // Separators become underscores, the language goes to lower case, a script gets one capital and
  // the region goes to upper case: zh-hant-tw gives zh_Hant_TW.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en"}, {"zh_CN", "zh_CN"}, {"zh-cn", "zh_CN"}, {"EN_us", "en_US"}, {"zh-hant-tw", "zh_Hant_TW"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(canonicalizedLocale(QString::fromLatin1(in)), out) << in;
  // The encoding suffix that POSIX locale names carry is dropped.
  EXPECT_EQ(LocaleId::parse(QStringLiteral("zh_CN.UTF-8")).name(), "zh_CN");
  EXPECT_EQ(AppLocalizationDelegate::localeName(QLocale(QLocale::Chinese, QLocale::China)), "zh_CN");
  EXPECT_EQ(AppLocalizationDelegate::localeName(QLocale(QLocale::English)), "en_US");
}

TEST(LocaleResolution, PreferredLocalesChooseTheLanguage) {
  struct Case {
    QStringList preferred;
    const char* expected;
  };
  // An empty list and languages without a table end in English. Any Chinese script or region gives
  // zh_CN, and ug-CN gives it too, although it shares only the country. With fr-FR before zh-CN
  // the later entry wins, because the first matches nothing.
  const Case cases[] = {
      {{}, "en"},
      {{"fr-FR"}, "en"},
      {{"zh-TW"}, "zh_CN"},
      {{"zh-Hant-HK"}, "zh_CN"},
      {{"zh-Hans-CN"}, "zh_CN"},
      {{"en-GB"}, "en"},
      {{"ug-CN"}, "zh_CN"},
      {{"fr-FR", "zh-CN"}, "zh_CN"},
      {{"en-US", "zh-CN"}, "en"},
      // two English entries: the first language match waits for a better one
      {{"en-GB", "en-AU", "zh-CN"}, "en"},
      {{"de-DE", "ja-JP"}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppLocalizationDelegate::resolve(c.preferred).name(), c.expected) << c.preferred.join(',').toStdString();
  }
}

TEST(LocaleResolution, SupportIsByLanguageOnly) {
  EXPECT_TRUE(AppLocalizationDelegate::isSupported(LocaleId::parse("zh-Hant-TW")));
  EXPECT_TRUE(AppLocalizationDelegate::isSupported(LocaleId::parse("en-IN")));
  // Resolving ug-CN yields zh_CN by way of its country, yet the language itself is not supported,
  // so the two functions may disagree.
  EXPECT_FALSE(AppLocalizationDelegate::isSupported(LocaleId::parse("ug-CN")));
}
