/*
 * Lays a text label over a child widget that it adopts, and centres the child and shifts the label
 * to the right again whenever the text or the size changes. The constructor, setText and the
 * resize handler all end in place(), which sizes the child first, then the label, and raises the
 * label last so that the child cannot cover it.
 */
#include "ui/common/bubble_tips.h"

#include <QLabel>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"

BubbleTips::BubbleTips(const QString& text, QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  child->setParent(this);
  bubble_ = new PlainLabel(text, this);
  bubble_->setObjectName(QStringLiteral("BubbleTip"));
  bubble_->setAlignment(Qt::AlignCenter);
  bubble_->setFont(AppTheme::font(14, QFont::Bold));
  bubble_->setMinimumSize(16, 16);
  bubble_->setStyleSheet(QStringLiteral("color: white; background: #d5baff; border-radius: 10px; padding: 4px 10px;"));
  bubble_->setAttribute(Qt::WA_TransparentForMouseEvents);
  place();
}

void BubbleTips::setText(const QString& text) {
  bubble_->setText(text);
  place();
}

QSize BubbleTips::sizeHint() const {
  const QSize c = child_->sizeHint();
  const QSize b = bubble_->sizeHint();
  // Half the label plus its 30 px shift has to fit in half the width, hence 60 more: a 40 px label
  // asks for 100.
  return QSize(std::max(c.width(), b.width() + 60), std::max(c.height(), b.height()));
}

void BubbleTips::resizeEvent(QResizeEvent*) { place(); }

void BubbleTips::place() {
  // The minimum is applied last and wins, so in a tiny widget the child overhangs the edges
  // equally.
  const QSize c = child_->sizeHint().boundedTo(size()).expandedTo(child_->minimumSizeHint());
  child_->setGeometry((width() - c.width()) / 2, (height() - c.height()) / 2, c.width(), c.height());
  bubble_->adjustSize();
  // a radius of 20 on a box this small rounds it fully
  bubble_->setStyleSheet(QStringLiteral("color: white; background: #d5baff; border-radius: %1px; padding: 4px 10px;")
                             .arg(std::min(20, bubble_->height() / 2)));
  const QPoint centre(width() / 2 + 30, height() / 2);
  bubble_->move(centre - QPoint(bubble_->width() / 2, bubble_->height() / 2));
  bubble_->raise();
}
