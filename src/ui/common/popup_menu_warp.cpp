/*
 * Builds menus from item lists and shows them in two ways. PopupMenuWarp opens one at its child on
 * a click or key and acts through each item's onTap; showPopupMenu() opens one at a point and also
 * answers the chosen item's value to the awaiting caller. Both use buildPopupMenu(), and both make
 * a new menu for each opening and delete it after it hides. Only showPopupMenu() records its menu
 * for currentPopupMenu().
 */
#include "ui/common/popup_menu_warp.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "plain_text/plain_label.h"
#include "platform/window_translucency.h"
#include "threads/completion.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"

namespace {
QPointer<QMenu>& shownMenu() {
  static QPointer<QMenu> m;
  return m;
}
// An entry drawn by the menu itself cannot take a colour or a height of its own: such entries are rows.
class MenuEntryRow : public QWidget {
 public:
  MenuEntryRow(const PopupMenuWarpItem& item, int height, QMenu* menu, QAction* action)
      : QWidget(menu), menu_(menu), action_(action) {
    setObjectName(QStringLiteral("PopupMenuEntry"));
    setFixedHeight(height);
    setMinimumWidth(140);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const QColor color = item.color.value_or(AppTheme::colors().onSurfaceVariant);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 18, 0);
    row->setSpacing(12);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(iconGlyphPixmap(item.icon, 20, color, 2.0));
    icon->setFixedSize(20, 20);
    // Fits the pixmap into the fixed 20 × 20 square whatever its own pixel size.
    icon->setScaledContents(true);
    auto* label = new PlainLabel(item.label, this);
    label->setObjectName(QStringLiteral("PopupMenuEntryLabel"));
    label->setFont(AppTheme::font(14));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    row->addWidget(icon);
    row->addWidget(label, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The pointer and the keyboard mark entries separately: underMouse() covers the first, the
    // menu's active action the second.
    if (underMouse() || menu_->activeAction() == action_) {
      QPainter(this).fillRect(rect(), withAlpha(AppTheme::colors().primary, 30));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // A handler run by trigger() may delete the menu, and this row with it, so after that call
    // only the local guarded pointer is used.
    QPointer<QMenu> menu(menu_);
    action_->trigger();
    if (menu) menu->hide();
  }

 private:
  QMenu* menu_;
  QAction* action_;
};
}  // namespace

QMenu* buildPopupMenu(const std::vector<PopupMenuWarpItem>& items, QWidget* context, QWidget* parent, int entryHeight) {
  // One coloured item turns the whole menu into rows: of three items with one colour set, all
  // three become rows, so the entries share one look and height.
  const bool rows = entryHeight != kPopupMenuEntryHeight ||
                    std::any_of(items.begin(), items.end(), [](const PopupMenuWarpItem& i) { return i.color; });
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("PopupMenu"));
  if (windowsCanBeTranslucent()) {
    menu->setAttribute(Qt::WA_TranslucentBackground);
  } else {
    // the rounded corners would come out black
    menu->setStyleSheet(QStringLiteral("QMenu { border-radius: 0px; }"));
  }
  menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  menu->setFont(AppTheme::font(14));
  const QColor iconColor = AppTheme::colors().onSurfaceVariant;
  // The context may be destroyed while the menu is up; onTap then receives null instead of a
  // dangling pointer.
  QPointer<QWidget> ctx(context);
  for (const PopupMenuWarpItem& item : items) {
    QAction* a = nullptr;
    if (rows) {
      auto* wa = new QWidgetAction(menu);
      wa->setText(item.label);
      wa->setDefaultWidget(new MenuEntryRow(item, entryHeight, menu, wa));
      menu->addAction(wa);
      a = wa;
    } else {
      a = menu->addAction(QIcon(iconGlyphPixmap(item.icon, 20, iconColor, 2.0)), item.label);
    }
    // An item without a value leaves the action's data invalid, which showPopupMenu() reads as no
    // answer.
    if (item.value) a->setData(*item.value);
    // Copied because the action can fire after the caller's item list is gone.
    const auto onTap = item.onTap;
    QObject::connect(a, &QAction::triggered, menu, [onTap, ctx] {
      if (onTap) onTap(ctx);
    });
  }
  return menu;
}

PopupMenuWarp::PopupMenuWarp(std::vector<PopupMenuWarpItem> items, QWidget* child, QPoint offset, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), child_(child), offset_(offset) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child);
  // The child receives the mouse events itself, so the wrapper has to watch them through
  // eventFilter().
  child->installEventFilter(this);
  child->setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  markAsFocusRingControl(this);
}

void PopupMenuWarp::keyPressEvent(QKeyEvent* e) {
  if (isActivationKey(*e) || e->key() == Qt::Key_Menu) {
    e->accept();
    open();
    return;
  }
  QWidget::keyPressEvent(e);
}

QMenu* PopupMenuWarp::menu() const { return menu_; }

void PopupMenuWarp::open() {
  // While a menu is up, a further click or key press changes nothing.
  if (menu_) return;
  menu_ = buildPopupMenu(items_, this, this, entryHeight_);
  // menu_ is cleared first, so the next open() builds a new menu. Deletion is deferred because the
  // menu is still emitting this signal and may yet have to trigger the chosen action.
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    QMenu* m = menu_;
    menu_ = nullptr;
    if (m) m->deleteLater();
  });
  menu_->popup(child_->mapToGlobal(offset_));
}

bool PopupMenuWarp::eventFilter(QObject* o, QEvent* e) {
  if (o == child_ && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
      child_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
    open();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

QCoro::Task<std::optional<QString>> showPopupMenu(QWidget* context, const std::vector<PopupMenuWarpItem>& items,
                                                  QPoint position) {
  QMenu* menu = buildPopupMenu(items, context, nullptr);
  menu->setObjectName(QStringLiteral("PopupMenuAt"));
  Completion<std::optional<QString>> done;
  // Shared by the two handlers below and empty until an item with a value is chosen, so closing
  // the menu without a choice answers none.
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(menu, &QMenu::triggered, menu, [chosen](QAction* a) {
    if (a->data().isValid()) *chosen = a->data().toString();
  });
  // the chosen action is reported after the menu hides: settle on the next turn
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, chosen, done]() mutable {
    // An entry drawn by the menu triggers after hiding, a MenuEntryRow before it; the queued call
    // runs after both, so *chosen is final when it is read.
    QMetaObject::invokeMethod(
        menu,
        [menu, chosen, done]() mutable {
          done.complete(*chosen);
          menu->deleteLater();
        },
        Qt::QueuedConnection);
  });
  shownMenu() = menu;
  // Shifts the menu 120 pixels to the left of the given point: (500, 80) opens it at (380, 80).
  menu->popup(QPoint(position.x() - 120, position.y()));
  co_return co_await done;
}

// Null before the first showPopupMenu() and again once its menu is deleted; a menu that has just
// hidden can still be returned until then.
QMenu* currentPopupMenu() { return shownMenu(); }
