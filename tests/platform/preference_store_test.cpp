/*
 * Checks the preference store on real files in temporary folders. Values must survive reopening,
 * while unreadable values, a corrupt file or a folder that can't be made must lead to absent
 * values or storage in memory, not to a failure. Opening the same path again is how the tests see
 * what reached the disk.
 */
#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qt_print.h"
#include "test_support.h"

namespace {

std::unique_ptr<PreferenceStore> openAt(const QString& path) { return runTask(PreferenceStore::open(path)); }

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(PreferenceStoreTest, ValuesSurviveReopening) {
  QTemporaryDir dir;
  const QString path = dir.filePath("nested/folder/preferences.ini");
  {
    // The inner scope destroys this store before the path is opened again, so the values below
    // come from the file.
    auto store = openAt(path);
    EXPECT_TRUE(store->persistent());
    EXPECT_FALSE(store->contains("welcomeAgree"));
    EXPECT_TRUE(store->setBool("welcomeAgree", true));
    // Larger than a 32-bit integer can hold (2147483647), so a narrowed value would show up in the
    // comparison.
    EXPECT_TRUE(store->setInt("last_update_check_time", 1718000000123));
    EXPECT_TRUE(store->setString("BatchProjectSaveDirectory", QStringLiteral("/home/ü ser/Bilder")));
  }
  auto again = openAt(path);
  EXPECT_EQ(again->getBool("welcomeAgree"), true);
  EXPECT_EQ(again->getInt("last_update_check_time"), 1718000000123);
  EXPECT_EQ(again->getString("BatchProjectSaveDirectory"), QStringLiteral("/home/ü ser/Bilder"));
  EXPECT_TRUE(again->remove("welcomeAgree"));
  // The store that removed the key is still alive here, so the removal must reach the file without
  // waiting for its destructor.
  EXPECT_FALSE(openAt(path)->contains("welcomeAgree"));
}

TEST(PreferenceStoreTest, WrongTypesReadAsAbsent) {
  QTemporaryDir dir;
  auto store = openAt(dir.filePath("p.ini"));
  store->setString("welcomeAgree", "maybe");
  store->setString("last_update_check_time", "soon");
  // An unreadable value gives nullopt, which a caller can tell from a stored false or 0.
  EXPECT_EQ(store->getBool("welcomeAgree"), std::nullopt);
  EXPECT_EQ(store->getInt("last_update_check_time"), std::nullopt);
  EXPECT_EQ(store->getBool("missing"), std::nullopt);
}

TEST(PreferenceStoreTest, CorruptFileIsMovedAsideAndDefaultsUsed) {
  QTemporaryDir dir;
  const QString path = dir.filePath("preferences.ini");
  // The section header lacks its closing bracket, and the length of 54 takes in the literal's 53
  // characters and its final NUL. The readable line welcomeAgree=true must not be taken over from
  // such a file.
  writeFile(path, QByteArray("[General\nwelcomeAgree=true\n\x01\x02 garbage without equals\n", 54));
  auto store = openAt(path);
  EXPECT_TRUE(store->persistent());
  EXPECT_FALSE(store->contains("welcomeAgree"));
  EXPECT_TRUE(QFile::exists(path + ".corrupt"));
  EXPECT_TRUE(store->setBool("welcomeAgree", true));
  EXPECT_EQ(openAt(path)->getBool("welcomeAgree"), true);
}

TEST(PreferenceStoreTest, FolderThatCannotBeMadeKeepsValuesInMemory) {
  QTemporaryDir dir;
  // a plain file where the folder should be
  writeFile(dir.filePath("blocker"), "x");
  // No folder can be made below a plain file, whatever rights the user running the test has.
  const QString path = dir.filePath("blocker/sub/preferences.ini");
  auto store = openAt(path);
  EXPECT_FALSE(store->persistent());
  EXPECT_FALSE(store->contains("welcomeAgree"));
  EXPECT_TRUE(store->setBool("welcomeAgree", true));
  EXPECT_EQ(store->getBool("welcomeAgree"), true);
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PreferenceStoreTest, GlobalIsSetOnce) {
  if (!sharedPreferencesReady()) {
    QTemporaryDir dir;
    EXPECT_THROW(sharedPreferences(), std::logic_error);
    setSharedPreferences(openAt(dir.filePath("global.ini")));
  }
  EXPECT_NO_THROW(sharedPreferences());
  QTemporaryDir other;
  try {
    setSharedPreferences(openAt(other.filePath("second.ini")));
    FAIL() << "second set";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("sharedPreferences"), std::string::npos);
  }
}
