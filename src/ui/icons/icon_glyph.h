#pragma once
// An icon glyph: a standard icon of the toolkit's set (Material Icons, by ligature name such as "clear")
// or a glyph of the program's "IconFont" family (by code point).

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include "utils/icon_ids.h"

class QPainter;

// The family that draws standard icons; loads the font file when the system has not registered it.
QString materialIconsFamily();
// Draws the glyph centred in rect at the rect's smaller side.
void paintIconGlyph(QPainter& painter, const QRectF& rect, const IconGlyph& glyph, const QColor& color);
QPixmap iconGlyphPixmap(const IconGlyph& glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
