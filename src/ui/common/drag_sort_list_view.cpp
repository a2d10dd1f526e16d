/*
 * Wraps a DragSortList in a frameless scroll area without visible scroll bars and gives the rows'
 * views keyboard moves. Rows come ready-made through setChildren or from a build function through
 * setRows, which wraps that function so that its results get their actions too. A triggered move
 * only calls the owner's onReorder; nothing is reordered here.
 */
#include "ui/common/drag_sort_list_view.h"

#include <QAction>
#include <QCoreApplication>
#include <stdexcept>

DragSortListView::DragSortListView(DragSortCallbacks callbacks, QWidget* parent)
    : QScrollArea(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("DragSortListView"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  list_ = new DragSortList(callbacks_);
  setWidget(list_);
  // after setWidget, which turns the fill on
  list_->setAutoFillBackground(false);
}

void DragSortListView::setChildren(std::vector<QWidget*> children) {
  // Checked in full before the list is touched, so a null child leaves the old items in place.
  for (QWidget* child : children) {
    if (!child) throw std::invalid_argument("DragSortListView: a child without a view");
  }
  list_->setItems(children);
  for (QWidget* child : children) addMoveActions(child);
  updateGeometry();
}

void DragSortListView::setRows(DragSortRows rows) {
  // The owner's function is taken out first, because the wrapper that replaces it has to call it.
  auto build = std::move(rows.build);
  rows.build = [this, build](int index, QWidget* reused) {
    QWidget* child = build ? build(index, reused) : nullptr;
    if (child) addMoveActions(child);
    return child;
  };
  list_->setRows(std::move(rows));
  updateGeometry();
}

void DragSortListView::addMoveActions(QWidget* child) {
  // they find the child's index when triggered: a reused view keeps them
  for (QAction* a : child->actions()) {
    // A second set of actions would make the shortcuts ambiguous.
    if (a->property("dragSortMove").toBool()) return;
  }
  struct Move {
    const char* text;
    QKeySequence keys;
    int kind;  // 0 start, 1 up, 2 down, 3 end
  };
  const Move moves[] = {
      {QT_TRANSLATE_NOOP("DragSortList", "Move to the start"), QKeySequence(Qt::ALT | Qt::Key_Home), 0},
      {QT_TRANSLATE_NOOP("DragSortList", "Move up"), QKeySequence(Qt::ALT | Qt::Key_Up), 1},
      {QT_TRANSLATE_NOOP("DragSortList", "Move down"), QKeySequence(Qt::ALT | Qt::Key_Down), 2},
      {QT_TRANSLATE_NOOP("DragSortList", "Move to the end"), QKeySequence(Qt::ALT | Qt::Key_End), 3},
  };
  QPointer<QWidget> target(child);
  for (const Move& m : moves) {
    auto* action = new QAction(QCoreApplication::translate("DragSortList", m.text), child);
    action->setProperty("dragSortMove", true);
    action->setShortcut(m.keys);
    // The rows share the same keys; this context limits them to the row that holds the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const int kind = m.kind;
    connect(action, &QAction::triggered, this, [this, target, kind] {
      const int i = list_->indexOf(target);
      const int n = list_->count();
      if (i < 0 || !callbacks_.onReorder) return;
      int to = i;
      if (kind == 0 && i > 0) to = 0;
      if (kind == 1 && i > 0) to = i - 1;
      // The target is a gap counted with the item still in place: item 1 of 5 moves down with 3
      // and to the end with 5.
      if (kind == 2 && i < n - 1) to = i + 2;
      if (kind == 3 && i < n - 1) to = n;
      if (to != i) callbacks_.onReorder(i, to);
    });
    child->addAction(action);
  }
}

QSize DragSortListView::sizeHint() const {
  const QSize inner = list_->sizeHint();
  const QMargins m = contentsMargins();
  return QSize(inner.width() + m.left() + m.right(), inner.height() + m.top() + m.bottom());
}

// A minimum height of 0 lets the layout make the view shorter than the list, which then scrolls.
QSize DragSortListView::minimumSizeHint() const { return QSize(sizeHint().width(), 0); }
