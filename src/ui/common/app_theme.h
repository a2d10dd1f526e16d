#pragma once
// The one light theme of the program: colour roles, palette and style sheet.

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

struct AppColorScheme {
  QColor primary = QColor::fromRgba(0xFF946AFF);
  QColor onPrimary = QColor::fromRgba(0xFF410686);
  QColor primaryContainer = QColor::fromRgba(0xFFF0F0F0);
  QColor onPrimaryContainer = QColor::fromRgba(0xFFECDCFF);
  QColor secondary = QColor::fromRgba(0xFFCEC2DB);
  QColor onSecondary = QColor::fromRgba(0xFF352D40);
  QColor secondaryContainer = QColor::fromRgba(0xFFC0C0C0);
  QColor onSecondaryContainer = QColor::fromRgba(0xFFEADEF7);
  QColor tertiary = QColor::fromRgba(0xFFF1B7C3);
  QColor onTertiary = QColor::fromRgba(0xFF4B252F);
  QColor tertiaryContainer = QColor::fromRgba(0xFF643B45);
  QColor onTertiaryContainer = QColor::fromRgba(0xFFFFD9E0);
  QColor error = QColor::fromRgba(0xFFFFB4AB);
  QColor onError = QColor::fromRgba(0xFF690005);
  QColor errorContainer = QColor::fromRgba(0xFF93000A);
  QColor onErrorContainer = QColor::fromRgba(0xFFFFDAD6);
  QColor background = QColor::fromRgba(0xFFFFFFFF);
  QColor onBackground = QColor::fromRgba(0xFFE6E1E6);
  QColor surface = QColor::fromRgba(0xFF2F1C38);
  QColor onSurface = QColor::fromRgba(0xFF251A25);
  QColor surfaceVariant = QColor::fromRgba(0xFF49454E);
  QColor onSurfaceVariant = QColor::fromRgba(0xFF1D1D1D);
  QColor outline = QColor::fromRgba(0xFF958E99);
  QColor shadow = QColor::fromRgba(0xFFF0F0F0);
  QColor inverseSurface = QColor::fromRgba(0xFFE6E1E6);
  QColor onInverseSurface = QColor::fromRgba(0xFF1D1B1E);
  QColor inversePrimary = QColor::fromRgba(0xFF6E26E3);
  QColor surfaceTint = QColor::fromRgba(0xFFD5BAFF);
};

namespace AppTheme {
const AppColorScheme& colors();
// Background of the pages' top bars.
inline QColor topBarBackground() { return QColor::fromRgba(0xFFF0F0F0); }
// Duration of a change of theme.
inline constexpr int kThemeAnimationMs = 200;

// A font of the program's family at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QString styleSheet();
// Palette, style sheet and fonts for the whole application.
void apply(QApplication& app);
}  // namespace AppTheme

// Same colour with another alpha (0..255).
inline QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}
