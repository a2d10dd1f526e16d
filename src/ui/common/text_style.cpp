/*
 * Makes the theme's font for a style, leaving its colour out.
 */
#include "ui/common/text_style.h"

#include "ui/common/app_theme.h"

QFont TextStyle::font() const {
  QFont f = AppTheme::font(pixelSize, weight);
  f.setUnderline(underline);
  return f;
}
