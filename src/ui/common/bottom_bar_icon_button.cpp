/*
 * Stacks an icon over an optional label in a flat button and keeps both in one colour. The
 * constructor settles the grey state, builds the views and then calls applyColors(), which
 * setGreyed() calls again on a change. The icon and label are child widgets, so paintEvent() draws
 * only the tint behind them.
 */
#include "ui/common/bottom_bar_icon_button.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <stdexcept>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"
#include "ui/icons/icon_glyph_view.h"

namespace {
QString hexRgb(const QColor& c) { return c.name(QColor::HexRgb); }  // "#946aff"

// Covers the widget and the descendants it has at the time of the call, so a press reaches the
// button and not a view lying over it. Children added later are not covered.
void passClicksThrough(QWidget* w) {
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QWidget* c : w->findChildren<QWidget*>()) c->setAttribute(Qt::WA_TransparentForMouseEvents);
}
}  // namespace

BottomBarIconButton::BottomBarIconButton(BottomBarIconButtonData data, QWidget* parent)
    : QAbstractButton(parent), data_(std::move(data)) {
  if (!data_.icon && !data_.iconName) throw std::invalid_argument("BottomBarIconButton needs an icon");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Set before the icon is made, because contentColor() reads it for the icon's first colour.
  greyed_ = data_.selected.has_value() && !*data_.selected;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 2, 6, 2);
  column->setSpacing(0);
  column->addStretch(1);
  const double size = data_.iconSize.value_or(42);
  if (data_.icon) {
    icon_ = new IconGlyphView(*data_.icon, size, contentColor(), this);
  } else {
    icon_ = new IconFont(*data_.iconName, hexRgb(contentColor()), size, this);
  }
  iconView_ = icon_;
  // A null result keeps the plain icon. A view that contains the icon takes its place in the
  // column, while a view without it leaves the icon hidden but still a child of the button, so
  // applyColors() can go on using the pointer.
  if (data_.iconBuilder) {
    if (QWidget* built = data_.iconBuilder(icon_)) {
      iconView_ = built;
      if (built != icon_ && !built->isAncestorOf(icon_)) icon_->hide();
      built->setParent(this);
    }
  }
  passClicksThrough(iconView_);
  column->addWidget(iconView_, 0, Qt::AlignHCenter);
  if (data_.label) {
    label_ = new PlainLabel(*data_.label, this);
    label_->setObjectName(QStringLiteral("BottomBarLabel"));
    label_->setFont(data_.labelStyle.value_or(TextStyle{18}).font());
    label_->setAlignment(Qt::AlignHCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label_, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (data_.onPressed) data_.onPressed();
  });
  applyColors();
}

QColor BottomBarIconButton::contentColor() const {
  return greyed_ ? AppTheme::colors().outline : AppTheme::colors().primary;
}

void BottomBarIconButton::setGreyed(bool greyed) {
  if (greyed_ == greyed) return;
  greyed_ = greyed;
  applyColors();
}

// Just one of the two casts matches, depending on which kind of icon was built. A colour in the
// label style applies to the label alone and gives way to the grey while the button is greyed.
void BottomBarIconButton::applyColors() {
  const QColor c = contentColor();
  if (auto* glyph = dynamic_cast<IconGlyphView*>(icon_)) glyph->setColor(c);
  if (auto* font = dynamic_cast<IconFont*>(icon_)) font->setColor(hexRgb(c));
  if (label_) {
    const QColor text = data_.labelStyle && data_.labelStyle->color && !greyed_ ? *data_.labelStyle->color : c;
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
  }
  update();
}

void BottomBarIconButton::paintEvent(QPaintEvent*) {
  if (!isDown() && !underMouse() && !hasFocus()) return;
  QPainter p(this);
  // The tint is about 12% opaque while pressed (31 of 255) and about 8% when hovered or focused.
  p.fillRect(rect(), withAlpha(AppTheme::colors().primary, isDown() ? 31 : 20));
}
