#pragma once
// Text from outside (names, a subject, an e-mail address, an update message) as it is shown: cut to a sane
// length in whole characters, with runs of combining marks bounded, so that no answer costs more than a
// moment to lay out and paint. Any thread.

#include <QString>

inline constexpr int kOutsideNameMaxChars = 128;
inline constexpr int kOutsideMessageMaxChars = 4000;
// Combining marks kept after one base character; real scripts stack a handful at most.
inline constexpr int kOutsideMaxMarks = 8;

// At most maxChars characters (code points that are not combining marks, a surrogate pair counting as one),
// each followed by at most maxMarks marks; an ellipsis ends a text that was cut.
QString boundedOutsideText(const QString& text, int maxChars = kOutsideNameMaxChars, int maxMarks = kOutsideMaxMarks);
