#include "ui/common/text_style.h"

#include "ui/common/app_theme.h"

QFont TextStyle::font() const { return AppTheme::font(pixelSize, weight); }
