/*
 * These tests look up icons by name, read the SVG text made for them, and draw them into images
 * whose pixels are counted. The drawing checks rest on two measures: which fully opaque colours
 * occur, and how many pixels are more than half opaque. The same measures serve the icon set, its
 * widget and the menu glyphs.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include "qt_print.h"
#include "ui/icons/glyph_font.h"
#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"

namespace {

QImage render(IconNames name, const QString& color, int size = 64) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without the fill, inkPixels and solidColors would count
  // leftovers.
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintIconFont(p, QRectF(0, 0, size, size), name, color);
  return img;
}

// Distinct opaque colours in an image (ignoring antialiased edges).
QSet<QRgb> solidColors(const QImage& img) {
  QSet<QRgb> out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      // The mask drops the alpha byte, so white is compared as 0xFFFFFF and not 0xFFFFFFFF.
      if (qAlpha(px) == 255) out.insert(px & 0xFFFFFF);
    }
  }
  return out;
}

// Counts pixels more than half opaque, so faint edges don't add to the ink.
int inkPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128;
  return n;
}

}  // namespace

TEST(IconNamesLookup, ExactNamesOnly) {
  EXPECT_EQ(getIconNames(QStringLiteral("google")), IconNames::google);
  EXPECT_EQ(getIconNames(QStringLiteral("flip_vertical")), IconNames::flip_vertical);
  EXPECT_EQ(getIconNames(QStringLiteral("Google")), std::nullopt);
  EXPECT_EQ(getIconNames(QStringLiteral("")), std::nullopt);
  EXPECT_EQ(getIconNames(IconNames::google), IconNames::google);
  // The round trip from value to text and back relies on the values running from 0 to
  // kIconNamesCount - 1 without gaps.
  for (int i = 0; i < kIconNamesCount; ++i) {
    const auto name = static_cast<IconNames>(i);
    EXPECT_EQ(getIconNames(iconNameText(name)), name) << i;
  }
  // An empty first colour falls back to the second; otherwise the first wins.
  EXPECT_EQ(getColor("", "#333333"), "#333333");
  EXPECT_EQ(getColor("#FFFFFF", "#333333"), "#FFFFFF");
}

TEST(IconSet, DocumentsCarryThePathsAndColours) {
  struct Row {
    IconNames name;
    QStringList colors;
  };
  const Row rows[] = {
      {IconNames::weibo, {"#FFFFFF", "#FFFFFF", "#E79014", "#E79014", "#D62629", "#030000"}},
      {IconNames::google, {"#FBBC05", "#EA4335", "#34A853", "#4285F4"}},
      {IconNames::email, {"#C1D3E6", "#6F84A3"}},
      {IconNames::inpaint, QStringList(7, "#333333")},
      {IconNames::curve, {"#2c2c2c", "#2c2c2c"}},
      {IconNames::apply, {"#5090F1"}},
  };
  // Captures the text between the quotes, so the colours come out in document order and repeated
  // ones are kept.
  const QRegularExpression fill(QStringLiteral("fill=\"([^\"]*)\""));
  for (const Row& r : rows) {
    const QString svg = QString::fromUtf8(iconFontSvg(r.name));
    QStringList fills;
    for (auto it = fill.globalMatch(svg); it.hasNext();) fills << it.next().captured(1);
    EXPECT_EQ(fills, r.colors) << iconNameText(r.name).toStdString();
    EXPECT_TRUE(svg.contains("xmlns=\"http://www.w3.org/2000/svg\""));
    const QString over = QString::fromUtf8(iconFontSvg(r.name, "#ABCDEF"));
    // The override must replace every fill: google has four colours, so the new one must occur
    // four times.
    EXPECT_EQ(over.count("fill=\"#ABCDEF\""), r.colors.size());
  }
  EXPECT_TRUE(QString::fromUtf8(iconFontSvg(IconNames::wechat)).contains("viewBox=\"0 0 1025 1024\""));
  EXPECT_TRUE(QString::fromUtf8(iconFontSvg(IconNames::mosaic)).contains("viewBox=\"0 0 1024 1024\""));
  // beyond the table: the last icon
  EXPECT_EQ(iconFontSvg(57), iconFontSvg(IconNames::mosaic));
}

TEST(IconSet, ColourOverrideMakesALogoOneColoured) {
  EXPECT_GE(solidColors(render(IconNames::google, "")).size(), 4);
  EXPECT_EQ(solidColors(render(IconNames::google, "#FFFFFF")), QSet<QRgb>{0xFFFFFF});
  // every icon draws something inside its box
  for (int i = 0; i < kIconNamesCount; ++i) EXPECT_GT(inkPixels(render(static_cast<IconNames>(i), "")), 200) << i;
}

TEST(IconSet, ViewIsAsLargeAsItsSize) {
  IconFont icon(IconNames::email, "", 20);
  EXPECT_EQ(icon.size(), QSize(20, 20));
  const QImage shot = icon.grab().toImage();
  EXPECT_GT(inkPixels(shot), 20);
  // The lookup is case-sensitive, so "Email" is no icon and throws, while "email" below works.
  EXPECT_THROW(IconFont::fromName("Email", "", 20), std::invalid_argument);
  std::unique_ptr<IconFont> named(IconFont::fromName("email", "#000000", 30));
  EXPECT_EQ(named->name(), IconNames::email);
}

TEST(GlyphSet, EveryGlyphOfTheMenusIsDrawn) {
  const char32_t used[] = {0xE609, 0xE605, 0xE606, 0xE60A, 0xE611, 59529, 59457, 61651};
  for (char32_t cp : used) {
    ASSERT_TRUE(GlyphFont::has(cp)) << static_cast<unsigned>(cp);
    const QPixmap pm = iconGlyphPixmap(IconGlyph::iconFont(cp), 48, QColor("#946aff"));
    EXPECT_GT(inkPixels(pm.toImage()), 150) << static_cast<unsigned>(cp);
  }
  // A code point outside the set gives an empty document.
  EXPECT_FALSE(GlyphFont::has(0x41));
  EXPECT_TRUE(GlyphFont::svg(0x41, Qt::black).isEmpty());
}

TEST(GlyphSet, StandardIconsRenderAsGlyphsNotWords) {
  // a ligature draws one compact glyph; without it "error_outline" would be a long word
  const QImage img = iconGlyphPixmap(IconGlyph::material("error_outline"), 48, Qt::black).toImage();
  // The start values mean no ink: if no pixel is drawn, maxX stays -1 and the check below stops
  // the test.
  int minX = 48, maxX = -1;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      if (qAlpha(img.pixel(x, y)) > 128) minX = std::min(minX, x), maxX = std::max(maxX, x);
  ASSERT_GE(maxX, 0);
  // The ink must span more than half of the 48 pixels and yet touch neither side, which a clipped
  // word would.
  EXPECT_GT(maxX - minX, 24);
  EXPECT_GT(minX, 0);
  EXPECT_LT(maxX, 47);
}
