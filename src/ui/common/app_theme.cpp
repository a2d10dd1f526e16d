/*
 * Turns one shared colour scheme into the look of the whole application. apply() drives it: it
 * sets the palette, then the font, then the text from styleSheet(), and last installs the focus
 * ring. The palette and the sheet both read colors(), so a colour changed in the scheme reaches
 * both.
 */
#include "ui/common/app_theme.h"

#include <QApplication>
#include <QPalette>

#include "ui/common/focus_ring.h"

namespace AppTheme {

const AppColorScheme& colors() {
  static const AppColorScheme scheme;
  return scheme;
}

// Copies the application font and changes only size and weight, so the family list set by apply()
// carries over. Called before apply(), it still gets the previous family.
QFont font(int pixelSize, QFont::Weight weight) {
  QFont f = QApplication::font();
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  return f;
}

// The arguments fill the markers by position: %1 background, %2 text, %3 the faint selection, %4
// outline, %5 primary. The selection is primary at alpha 30, written with its alpha as #1e946aff;
// the plain name() would drop the alpha and give the solid colour.
QString styleSheet() {
  const AppColorScheme& c = colors();
  return QStringLiteral(R"(
QMainWindow, QStackedWidget { background: %1; }
QToolTip { color: white; background: #616161; border: none; border-radius: 4px; padding: 4px 8px; }
QMenu { background: white; border: 1px solid #e6e1e6; border-radius: 10px; padding: 4px 0; }
QMenu::item { padding: 6px 18px 6px 10px; color: %2; }
QMenu::item:selected { background: %3; }
QMenu::icon { padding-left: 8px; }
QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }
QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }
QScrollBar::handle { background: rgba(0,0,0,60); border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QLineEdit { border: 1px solid %4; border-radius: 4px; padding: 6px 8px; background: white; selection-background-color: %5; }
QLineEdit:focus { border: 2px solid %5; }
)")
      .arg(c.background.name(), c.onSurfaceVariant.name(), withAlpha(c.primary, 30).name(QColor::HexArgb),
           c.outline.name(), c.primary.name());
}

void apply(QApplication& app) {
  const AppColorScheme& c = colors();
  QPalette p;
  p.setColor(QPalette::Window, c.background);
  p.setColor(QPalette::WindowText, c.onSurfaceVariant);
  p.setColor(QPalette::Base, c.background);
  p.setColor(QPalette::AlternateBase, c.primaryContainer);
  p.setColor(QPalette::Text, c.onSurfaceVariant);
  p.setColor(QPalette::Button, c.primaryContainer);
  p.setColor(QPalette::ButtonText, c.onSurfaceVariant);
  p.setColor(QPalette::Highlight, c.primary);
  p.setColor(QPalette::HighlightedText, c.background);
  p.setColor(QPalette::Link, c.primary);
  p.setColor(QPalette::PlaceholderText, c.outline);
  p.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
  p.setColor(QPalette::ToolTipText, Qt::white);
  // The calls above name no colour group and so write every group, the disabled one included.
  // These three must therefore come after them, or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, c.secondaryContainer);
  p.setColor(QPalette::Disabled, QPalette::WindowText, c.secondaryContainer);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, c.secondaryContainer);
  app.setPalette(p);

  QFont f = app.font();
  // Latin first, then the CJK face for the Chinese texts
  f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(14);
  app.setFont(f);
  app.setStyleSheet(styleSheet());
  FocusRing::install(&app);
}

}  // namespace AppTheme
