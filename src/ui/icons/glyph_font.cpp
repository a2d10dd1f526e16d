/*
 * Turns the code points of the menu glyphs into one-colour SVG documents. Both lookups read one
 * table, filled at its first use with path data from icon_drawings and constant afterwards.
 */
#include "ui/icons/glyph_font.h"

#include <map>

#include "ui/icons/icon_drawings.h"

namespace {
const std::map<char32_t, QString>& glyphs() {
  static const std::map<char32_t, QString> g = {
      {GlyphFont::kDistort, icon_drawings::distort()},
      {GlyphFont::kFlipH, icon_drawings::flip(false)},
      {GlyphFont::kFlipV, icon_drawings::flip(true)},
      {GlyphFont::kRotate, icon_drawings::rotateBand() + QLatin1Char(' ') + icon_drawings::rotateHead()},
      {GlyphFont::kMosaic, icon_drawings::mosaicCells() + QLatin1Char(' ') + icon_drawings::mosaicFrame()},
      {GlyphFont::kGrain, icon_drawings::grain()},
      {GlyphFont::kHeal, icon_drawings::bandage()},
      {GlyphFont::kStamp, icon_drawings::stamp()},
  };
  return g;
}
}  // namespace

namespace GlyphFont {

bool has(char32_t codePoint) { return glyphs().contains(codePoint); }

QByteArray svg(char32_t codePoint, const QColor& color) {
  const auto it = glyphs().find(codePoint);
  if (it == glyphs().end()) return {};
  // HexRgb leaves the alpha out, so it travels in fill-opacity: black with alpha 128 gives #000000
  // and 0.502. Glyphs made of two drawings are a single path and share this fill.
  return QStringLiteral(
             "<svg viewBox=\"0 0 1024 1024\" xmlns=\"http://www.w3.org/2000/svg\">"
             "<path d=\"%1\" fill=\"%2\" fill-opacity=\"%3\"/></svg>")
      .arg(it->second, color.name(QColor::HexRgb), QString::number(color.alphaF(), 'f', 3))
      .toUtf8();
}

}  // namespace GlyphFont
