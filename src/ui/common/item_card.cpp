/*
 * Paints rounded card backgrounds and a clickable row with a title and an arrow. ItemAreaBound
 * supplies a column layout for entries and fills itself behind them, while ForwardListEntry leaves
 * press handling to QAbstractButton and adds the drawing, the hover state and the step from
 * clicked to its action.
 */
#include "ui/common/item_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/common/app_theme.h"
#include "ui/icons/icon_glyph.h"

ItemAreaBound::ItemAreaBound(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ItemAreaBound"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(10, 4, 10, 4);
  column_->setSpacing(0);
}

RoundedCard::RoundedCard(QColor color, double radius, double inset, QWidget* parent)
    : QWidget(parent), color_(color), radius_(radius), inset_(inset) {}

void RoundedCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inset comes off all four sides: a 100 × 50 widget with inset 2 gets a 96 × 46 shape.
  path.addRoundedRect(QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), radius_, radius_);
  p.fillPath(path, color_);
}

void ItemAreaBound::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(rect()), 8, 8);
}

ForwardListEntry::ForwardListEntry(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("ForwardListEntry"));
  setText(title);
  setFont(AppTheme::font(16));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize ForwardListEntry::sizeHint() const {
  // The 64 covers the 8 and 40 pixels that paintEvent() keeps free of text, with 16 to spare. A
  // font 20 high gives 44, so 48 wins; one 30 high gives 54.
  return {fontMetrics().horizontalAdvance(text()) + 64, std::max(48, fontMetrics().height() + 24)};
}

void ForwardListEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_ || isDown()) p.fillRect(rect(), QColor(0, 0, 0, isDown() ? 30 : 15));
  // In a row 200 wide the arrow spans 168 to 192 and the text 8 to 160, so a long title is cut 8
  // pixels before the arrow.
  const QRect arrow(width() - 32, (height() - 24) / 2, 24, 24);
  p.setPen(Qt::black);
  p.setFont(font());
  const QRect textRect = rect().adjusted(8, 0, -40, 0);
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
  paintIconGlyph(p, arrow, IconGlyph::material(QStringLiteral("navigate_next")), Qt::black);
}

void ForwardListEntry::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ForwardListEntry::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}
