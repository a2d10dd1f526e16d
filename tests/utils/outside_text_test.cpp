/*
 * Checks how boundedOutsideText shortens text for display. It bounds two things separately: the
 * characters, where a cut adds an ellipsis, and the combining marks on each character, where the
 * surplus is dropped without one.
 */
#include "utils/outside_text.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {
const QChar kAcute(0x0301);
const QString kEllipsis(QChar(0x2026));
// U+1F600 as a surrogate pair, and U+1D165 (a combining mark outside the BMP)
const QString kFace = QString::fromUcs4(U"\U0001F600");
const QString kStem = QString::fromUcs4(U"\U0001D165");
}  // namespace

TEST(OutsideText, CutsInWholeCharactersAndBoundsRunsOfMarks) {
  // With maxChars 2, "a" with five marks and then "b" use up the bound, so "c" gives way to the
  // ellipsis. With maxMarks 2, the run of 200000 marks shrinks to two and "x" still follows, with
  // no ellipsis because no character was lost.
  const struct {
    const char* name;
    QString text;
    int maxChars;
    int maxMarks;
    QString expected;
  } cases[] = {
      {"short text stays", "Alice Example", 128, 8, "Alice Example"},
      {"empty", "", 4, 8, ""},
      {"cut with an ellipsis", "abcdefgh", 4, 8, "abcd" + kEllipsis},
      {"exactly the bound", "abcd", 4, 8, "abcd"},
      {"a few marks stay", "e" + QString(3, kAcute) + "x", 8, 8, "e" + QString(3, kAcute) + "x"},
      {"a long run is bounded", "e" + QString(200000, kAcute) + "x", 8, 2, "e" + QString(2, kAcute) + "x"},
      {"marks do not count as characters", "a" + QString(5, kAcute) + "bc", 2, 8,
       "a" + QString(5, kAcute) + "b" + kEllipsis},
      {"a surrogate pair is one character", kFace + kFace + kFace, 2, 8, kFace + kFace + kEllipsis},
      {"a mark outside the BMP", "e" + kStem + kStem + kStem, 8, 1, "e" + kStem},
      // the first stands as a character, the rest are its marks
      {"leading marks", QString(3, kAcute) + "ab", 2, 1, QString(2, kAcute) + "a" + kEllipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boundedOutsideText(c.text, c.maxChars, c.maxMarks), c.expected);
  }
}

TEST(OutsideText, AHugeTextIsBoundedAtOnce) {
  const QString huge = QString(450000, QChar(0x4E00));  // 900 KB
  QElapsedTimer clock;
  clock.start();
  const QString shown = boundedOutsideText(huge);
  EXPECT_LT(clock.elapsed(), 50);
  // size() counts UTF-16 units. This character takes one unit, so the bound holds in units here,
  // plus one for the ellipsis.
  EXPECT_EQ(shown.size(), kOutsideNameMaxChars + 1);
  EXPECT_TRUE(shown.endsWith(kEllipsis));
}
