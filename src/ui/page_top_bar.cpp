/*
 * Builds the top bar of pages and the ways to leave them. leavingTopBar joins the parts: its
 * button looks up the page's navigator and pops it, and Escape clicks that same button, so both
 * ways out run one path. The background helpers give pages and bar the same theme colour.
 */
#include "ui/page_top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"
#include "ui/icons/icon_glyph.h"
#include "ui/navigator.h"

PageTopBar::PageTopBar(const QString& icon, const QString& title, int titleSize, std::function<void()> onLeading,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("PageTopBar"));
  setFixedHeight(42);
  const auto& c = AppTheme::colors();
  leading_ = new QToolButton(this);
  leading_->setObjectName(QStringLiteral("PageTopBarLeading"));
  leading_->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(icon), 32, c.onSurfaceVariant, 2.0)));
  leading_->setIconSize(QSize(32, 32));
  // The fixed width of 40 is matched by the spacing after the title, and the style's 20 px radius
  // is half of it, which makes the hover area round. Change the three together.
  leading_->setFixedSize(40, 40);
  leading_->setAutoRaise(true);
  leading_->setCursor(Qt::PointingHandCursor);
  leading_->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                     "QToolButton:hover { background: rgba(0,0,0,20); }"));
  connect(leading_, &QToolButton::clicked, this, [onLeading = std::move(onLeading)] {
    if (onLeading) onLeading();
  });
  title_ = new PlainLabel(title, this);
  title_->setObjectName(QStringLiteral("PageTopBarTitle"));
  // Sizes from 26 up use the lighter DemiBold: 26 is DemiBold, 25 is Bold.
  title_->setFont(AppTheme::font(titleSize, titleSize >= 26 ? QFont::DemiBold : QFont::Bold));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(c.primary.name()));
  title_->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->addWidget(leading_);
  row->addWidget(title_, 1);
  // balances the button so that the title stays centred
  row->addSpacing(40);
}

void PageTopBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppTheme::colors().primaryContainer); }

Navigator* navigatorOfPage(QWidget* page) {
  // The search starts at the parent, so a page that is itself a Navigator does not find itself. A
  // null page goes straight to the root.
  for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* nav = dynamic_cast<Navigator*>(w)) return nav;
  }
  return Navigator::root();
}

void fillPageBackground(QWidget* w) {
  // A plain child widget does not fill its background from the palette unless this is set.
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, AppTheme::colors().primaryContainer);
  w->setPalette(pal);
}

QVBoxLayout* pageColumn(QWidget* page) {
  fillPageBackground(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

PageTopBar* leavingTopBar(QWidget* page, const QString& title, int titleSize, const QString& icon) {
  auto* bar = new PageTopBar(
      icon, title, titleSize,
      [page] {
        // The navigator is looked up at the press, since the page may be placed in one after its
        // bar is made. The bar is the page's child, so the page pointer holds while the button
        // exists.
        if (Navigator* nav = navigatorOfPage(page)) nav->pop();
      },
      page);
  leaveOnEscape(bar, page);
  return bar;
}

void leaveOnEscape(PageTopBar* bar, QWidget* page) { leaveOnEscape(bar->leadingButton(), page); }

void leaveOnEscape(QAbstractButton* back, QWidget* page) {
  // a page hidden under another, or covered by an overlay, takes no shortcut
  auto* key = new QShortcut(QKeySequence(Qt::Key_Escape), page);
  // Works wherever the focus is within the page's window.
  key->setContext(Qt::WindowShortcut);
  // Without this, holding Escape down could leave several pages in a row.
  key->setAutoRepeat(false);
  // With the button as context object, the connection ends when the button is destroyed.
  QObject::connect(key, &QShortcut::activated, back, [back] {
    // click() ignores a disabled button but not a hidden one, so visibility is checked too.
    if (back->isEnabled() && back->isVisible()) back->click();
  });
}
