/*
 * Builds a page's bar from a back button and a title in one row. The button is always created, and
 * each show event decides whether it is visible and adjusts the left margin to match.
 */
#include "ui/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "plain_text/plain_label.h"
#include "threads/detach.h"
#include "ui/common/app_theme.h"
#include "ui/icons/icon_glyph.h"
#include "ui/navigator.h"

TopBar::TopBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TopBar"));
  setFixedHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 16, 0);
  row->setSpacing(8);
  auto* back = new QToolButton(this);
  back->setObjectName(QStringLiteral("BackButton"));
  back->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("arrow_back")), 24,
                                      AppTheme::colors().onSurfaceVariant, 2.0)));
  back->setIconSize(QSize(24, 24));
  back->setFixedSize(40, 40);
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  // The radius is half the 40 pixel button, so the hover background is a circle.
  back->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                     "QToolButton:hover { background: rgba(0,0,0,20); }"));
  // The navigator is looked up at each click, so the bar keeps no pointer to it.
  connect(back, &QToolButton::clicked, this, [] {
    if (Navigator* nav = Navigator::root()) detach(nav->maybePop());
  });
  back_ = back;
  row->addWidget(back);
  title_ = new PlainLabel(title, this);
  title_->setObjectName(QStringLiteral("TopBarTitle"));
  title_->setFont(AppTheme::font(20, QFont::DemiBold));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().onSurfaceVariant.name()));
  row->addWidget(title_, 1);
}

QString TopBar::title() const { return title_->text(); }

void TopBar::showEvent(QShowEvent*) {
  Navigator* nav = Navigator::root();
  // Besides a page to return to, the bar must lie inside the navigator's current page; a bar shown
  // elsewhere gets no back button.
  const bool canGoBack = nav && nav->count() > 1 && nav->currentWidget() && nav->currentWidget()->isAncestorOf(this);
  back_->setVisible(canGoBack);
  // Both margins start the content 16 from the edge: with the button, 8 plus the (40 - 24) / 2 = 8
  // around its icon; without it, the title itself.
  layout()->setContentsMargins(canGoBack ? 8 : 16, 0, 16, 0);
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::topBarBackground());
}
