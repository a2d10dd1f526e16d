#pragma once
// Pop-up menus of icon-and-label entries: one opened by pressing a view, one shown at a point.

#include <QColor>
#include <QCoroTask>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/icons/icon_glyph.h"

class QMenu;

struct PopupMenuWarpItem {
  IconGlyph icon{};
  QString label{};
  std::optional<QString> value{};  // what showPopupMenu gives when this entry is chosen
  std::function<void(QWidget* context)> onTap{};
  std::optional<QColor> color{};  // icon and label in this colour instead of the theme's
};

inline constexpr int kPopupMenuEntryHeight = 32;

// Builds the menu (white, rounded, entries entryHeight high) whose entries call their item's onTap with context.
QMenu* buildPopupMenu(const std::vector<PopupMenuWarpItem>& items, QWidget* context, QWidget* parent = nullptr,
                      int entryHeight = kPopupMenuEntryHeight);

// Wraps a view that opens the menu when pressed, offset from the view's top-left corner. Tab stops at it, and
// Space, Enter or the menu key opens the menu, whose entries the arrows and Enter then choose.
class PopupMenuWarp : public QWidget {
 public:
  PopupMenuWarp(std::vector<PopupMenuWarpItem> items, QWidget* child, QPoint offset = QPoint(-60, -6),
                QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  // The open menu, or null.
  QMenu* menu() const;
  void open();
  // Taller entries than the standard 32 px, for menus that ask for them.
  void setEntryHeight(int height) { entryHeight_ = height; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::vector<PopupMenuWarpItem> items_;
  QWidget* child_;
  QPoint offset_;
  QMenu* menu_ = nullptr;
  int entryHeight_ = kPopupMenuEntryHeight;
};

// Shows the menu with its top-left corner at (x - 120, y) in screen coordinates, moved inside the screen where
// it would not fit. Gives the chosen entry's value, or none when dismissed.
QCoro::Task<std::optional<QString>> showPopupMenu(QWidget* context, const std::vector<PopupMenuWarpItem>& items,
                                                  QPoint position);
// The menu of the showPopupMenu call still open, or null.
QMenu* currentPopupMenu();
