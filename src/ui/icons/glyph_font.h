#pragma once
// The glyph family "IconFont": the program's own menu glyphs, looked up by code point.

#include <QByteArray>
#include <QColor>
#include <QList>

namespace GlyphFont {
inline constexpr char32_t kDistort = 0xE609;  // transform menu, distort mode
inline constexpr char32_t kFlipH = 0xE605;    // horizontal flip
inline constexpr char32_t kFlipV = 0xE606;    // vertical flip
inline constexpr char32_t kRotate = 0xE60A;   // quarter turn
inline constexpr char32_t kMosaic = 0xE611;   // mosaic blur
inline constexpr char32_t kGrain = 59529;     // grain
inline constexpr char32_t kHeal = 59457;      // heal
inline constexpr char32_t kStamp = 61651;     // clone stamp

bool has(char32_t codePoint);
QList<char32_t> codePoints();
// One-colour SVG document of a glyph; empty for an unknown code point.
QByteArray svg(char32_t codePoint, const QColor& color);
}  // namespace GlyphFont
