/*
 * Draws an icon in one of two ways: a glyph of the icon font is rendered from an SVG document, any
 * other is written as its ligature name in the Material Icons family, whose font turns the word
 * into a picture. The pixmap form prepares a transparent canvas and runs the same painting on it.
 */
#include "ui/icons/icon_glyph.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/icons/glyph_font.h"
#include "utils/log.h"

QString materialIconsFamily() {
  // Looked up once, on the first call, and kept for the run, so a font installed later is not
  // noticed.
  static const QString family = [] {
    const QString name = QStringLiteral("Material Icons");
    if (QFontDatabase::families().contains(name)) return name;
    const QString file =
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    if (QFile::exists(file)) {
      const int id = QFontDatabase::addApplicationFont(file);
      const QStringList fams = QFontDatabase::applicationFontFamilies(id);
      if (!fams.isEmpty()) return fams.first();
    }
    tenvo::log("icons: the Material Icons font is not installed; standard icons show as text");
    return name;
  }();
  return family;
}

void paintIconGlyph(QPainter& painter, const QRectF& rect, const IconGlyph& glyph, const QColor& color) {
  const qreal side = std::min(rect.width(), rect.height());
  // A 40 × 24 rect at the origin gives side 24 and a square starting at (8, 0).
  const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  if (glyph.family == IconGlyph::Family::iconFont) {
    QSvgRenderer r(GlyphFont::svg(glyph.codePoint, color));
    if (r.isValid()) r.render(&painter, square);
    return;
  }
  QFont f(materialIconsFamily());
  // Qt rejects a pixel size of 0 or less, hence the floor of 1.
  f.setPixelSize(std::max(1, qRound(side)));
  f.setStyleStrategy(QFont::NoFontMerging);
  painter.save();
  painter.setFont(f);
  painter.setPen(color);
  painter.drawText(square, Qt::AlignCenter, glyph.name);
  painter.restore();
}

QPixmap iconGlyphPixmap(const IconGlyph& glyph, int size, const QColor& color, qreal devicePixelRatio) {
  // Size 24 at ratio 2 makes 48 × 48 pixels, still drawn in 24 units because the ratio is set
  // before the painter opens.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paintIconGlyph(p, QRectF(0, 0, size, size), glyph, color);
  return pm;
}
