/*
 * Checks that enum values turn into the exact spelling of their enumerators and back, and that
 * other names and values give nothing.
 */
#include "utils/enum_name.h"

#include <gtest/gtest.h>

#include "utils/env.h"
#include "utils/export_image_format.h"

TEST(EnumName, NamesAreTheEnumeratorsSpellingBothWays) {
  const std::pair<InstallChannel, const char*> channels[] = {
      {InstallChannel::none, "none"}, {InstallChannel::GooglePlay, "GooglePlay"}, {InstallChannel::debug, "debug"}};
  for (auto [channel, name] : channels) {
    EXPECT_EQ(enumName(channel), name);
    EXPECT_EQ(enumFromName<InstallChannel>(QString::fromLatin1(name)), channel) << name;
  }
  EXPECT_EQ(enumName(ExportImageFormat::WEBP), "WEBP");
  EXPECT_EQ(enumFromName<ExportImageFormat>(u"JPEG"), ExportImageFormat::JPEG);
}

TEST(EnumName, OnlyTheExactNameIsRead) {
  // Wrong case, a trailing space, qualified names, a number and a mere prefix are each refused.
  const char* refused[] = {
      "",  "googlePlay", "GooglePlay ", "InstallChannel::GooglePlay", "build_env::InstallChannel::GooglePlay",
      "2", "Google"};
  for (const char* name : refused)
    EXPECT_EQ(enumFromName<InstallChannel>(QString::fromLatin1(name)), std::nullopt) << name;
  // Only the umlaut separates this from oversea, so a conversion that dropped accents would
  // wrongly match.
  EXPECT_EQ(enumFromName<PubLocal>(u"overse\u00e4"), std::nullopt);
  // a value with no enumerator has no name
  EXPECT_EQ(enumName(static_cast<PubLocal>(42)), QString());
}
