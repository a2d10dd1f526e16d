#pragma once
// Which icon to show, as plain values: a toolkit or "IconFont" glyph, one of the program's vector icons, and
// the code points of the "IconFont" glyphs. Drawing them is the views' business (ui/icons).

#include <QString>

// A standard icon of the toolkit's set (Material Icons, by ligature name such as "clear") or a glyph of the
// program's "IconFont" family (by code point).
struct IconGlyph {
  enum class Family { material, iconFont };
  Family family = Family::material;
  QString name;            // ligature of a standard icon
  char32_t codePoint = 0;  // glyph of "IconFont"

  static IconGlyph material(const QString& ligature) { return {Family::material, ligature, 0}; }
  static IconGlyph iconFont(char32_t codePoint) { return {Family::iconFont, {}, codePoint}; }
  bool isNull() const { return family == Family::material ? name.isEmpty() : codePoint == 0; }
  bool operator==(const IconGlyph&) const = default;
};

// The program's vector icons (ui/icons draws them).
enum class IconNames {
  correction,
  apply,
  correct_rect,
  rotate_angle,
  weibo,
  twitter,
  wechat,
  email,
  apple,
  weixin,
  google,
  rotate,
  shift,
  flip_horizontal,
  flip_vertical,
  stamp,
  inpaint,
  grain,
  curve,
  mosaic,
};
inline constexpr int kIconNamesCount = 20;

namespace GlyphFont {
inline constexpr char32_t kDistort = 0xE609;  // transform menu, distort mode
inline constexpr char32_t kFlipH = 0xE605;    // horizontal flip
inline constexpr char32_t kFlipV = 0xE606;    // vertical flip
inline constexpr char32_t kRotate = 0xE60A;   // quarter turn
inline constexpr char32_t kMosaic = 0xE611;   // mosaic blur
inline constexpr char32_t kGrain = 59529;     // grain
inline constexpr char32_t kHeal = 59457;      // heal
inline constexpr char32_t kStamp = 61651;     // clone stamp
}  // namespace GlyphFont
