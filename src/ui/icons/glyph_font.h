#pragma once
// The glyph family "IconFont": the program's own menu glyphs, looked up by code point.

#include <QByteArray>
#include <QColor>
#include <QList>

#include "utils/icon_ids.h"

namespace GlyphFont {
bool has(char32_t codePoint);
// One-colour SVG document of a glyph; empty for an unknown code point.
QByteArray svg(char32_t codePoint, const QColor& color);
}  // namespace GlyphFont
