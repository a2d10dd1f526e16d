/*
 * Checks where the program keeps its files and which texts may become part of a path.
 * setAppSupportPath() sets state for the whole process, which appSupportPath() and
 * appProjectPath() then read, so each test that uses them first points it into a temporary folder
 * of its own. The name and UUID checks depend on their argument alone.
 */
#include "storage/path_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

TEST(PathUtils, SupportFolderGetsItsProjectsFolder) {
  QTemporaryDir tmp;
  // Neither "a" nor "b" exists yet, so the set-up has to create the whole chain down to
  // "projects".
  const QString support = QDir(tmp.path()).filePath("a/b");
  setAppSupportPath(support);
  EXPECT_EQ(appSupportPath(), QDir::cleanPath(support));
  EXPECT_EQ(appProjectPath(), QDir::cleanPath(support + "/projects"));
  EXPECT_TRUE(QFileInfo(appProjectPath()).isDir());
}

TEST(PathUtils, PlainFileNames) {
  struct Case {
    QString name;
    bool plain;
  };
  // The limit is 255 bytes of UTF-8, not characters: U+6F22 takes three, so 85 of them make 255
  // and 86 make 258. A backslash is refused although Linux allows it in names.
  const Case cases[] = {
      {"Holiday", true},
      {"trip.2024", true},
      {"..x", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../x", false},
      {"a\\b", false},
      {"/etc", false},
      {QString(255, 'a'), true},
      {QString(256, 'a'), false},          // 256 bytes
      {QString(85, QChar(0x6F22)), true},  // 255 bytes of UTF-8
      {QString(86, QChar(0x6F22)), false},
      {QString("a") + QChar(0) + "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name.toStdString();
    // childPath answers a refused name with an empty path, so the two functions must agree on each
    // case.
    EXPECT_EQ(childPath("/p", c.name).isEmpty(), !c.plain) << c.name.toStdString();
  }
  EXPECT_EQ(childPath("/p", "x"), "/p/x");
}

TEST(PathUtils, ProjectNamesNeverBeginWithADot) {
  struct Case {
    QString name;
    bool allowed;
  };
  // Stricter than a plain file name: "..x" passes there and fails here, while a dot further on, as
  // in "a.", is allowed.
  const Case cases[] = {
      {"Holiday", true},   {"trip.2024", true}, {"a.", true},   {".draft", false}, {".deleting.holiday", false},
      {".scratch", false}, {"..x", false},      {"a/b", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isProjectName(c.name), c.allowed) << c.name.toStdString();
}

TEST(PathUtils, UuidTextsAreLowerCaseAndUnique) {
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString id = uuidText();
    // Asserted first, because the indexing below needs the full 36 characters. With groups of 8, 4
    // and 4 and their hyphens, the third group starts at 14 and the fourth at 19.
    ASSERT_TRUE(isUuidText(id)) << id.toStdString();
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(id[14], QChar('4'));                  // version: random
    EXPECT_TRUE(QString("89ab").contains(id[19]));  // RFC 4122 variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000);
}

TEST(PathUtils, UuidTextShape) {
  EXPECT_TRUE(isUuidText("0f8fad5b-d9cb-469f-a165-70867728950e"));
  // Upper case and another version digit are accepted, so the check is wider than what uuidText
  // produces.
  EXPECT_TRUE(isUuidText("0F8FAD5B-D9CB-169F-A165-70867728950E"));
  // Among these are one digit too few, a "g", and a trailing newline, which a pattern ending in a
  // bare $ would let through.
  for (const char* bad : {"", "../x", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e/",
                          "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                          " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e\n"})
    EXPECT_FALSE(isUuidText(bad)) << bad;
}

TEST(PathUtils, AFailedSetUpIsReportedByEveryLaterUse) {
  QTemporaryDir tmp;
  const QString blocker = QDir(tmp.path()).filePath("support");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // a file where the support folder should be
  file.close();
  EXPECT_THROW(setAppSupportPath(blocker), std::runtime_error);
  // The failure is remembered: both getters throw it instead of returning a path from an earlier
  // set-up.
  for (auto use : {&appSupportPath, &appProjectPath}) {
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("can't create the projects folder"), std::string::npos) << e.what();
    }
  }
  // A later set-up that succeeds clears the remembered failure.
  setAppSupportPath(QDir(tmp.path()).filePath("good"));
  EXPECT_EQ(appProjectPath(), QDir::cleanPath(tmp.path() + "/good/projects"));
}
