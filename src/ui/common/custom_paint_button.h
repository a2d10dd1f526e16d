#pragma once
// A horizontally scrolling row of narrow tiles, one per item: a picture that the owner paints and a label under
// it. The selection is an observable value of the owner; the row reports taps and follows the value, never
// changing it itself. Tiles are painted only while they are in view. UI thread only.

#include <QAbstractScrollArea>
#include <QPainter>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

// The item-free part: layout, painting, scrolling by wheel and drag, taps, and the keys (Tab stops at the row).
class CustomPaintButtonListView : public QAbstractScrollArea {
 public:
  static constexpr int kTileWidth = 64;
  static constexpr int kTileMargin = 2;  // left of every tile
  static constexpr int kRowGap = 2;      // above and below the row
  static constexpr int kLabelHeight = 26;
  static constexpr double kCornerRadius = 6;

  explicit CustomPaintButtonListView(std::optional<IconGlyph> selectedIcon, QWidget* parent = nullptr);

  // The tile's rectangle in the viewport (it may lie outside while scrolled away).
  QRect tileRect(int index) const;
  // The tile's picture area in the viewport.
  QRect paintedRect(int index) const;
  // Index of the tile under a viewport point, or -1.
  int tileAt(QPoint viewportPos) const;
  // Tiles that a frame paints now.
  int firstVisibleTile() const;
  int lastVisibleTile() const;
  // Scrolls so that the tile is in view.
  void ensureTileVisible(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // How many tiles the last frame painted (for checks of the lazy painting).
  int paintedTileCount() const { return paintedTiles_; }
  // The labels' font: bold, as large as 18 while every label fits.
  const QFont& labelFont() const { return labelFont_; }

 protected:
  virtual int itemCount() const = 0;
  virtual QString labelAt(int index) const = 0;
  virtual void paintItem(QPainter& painter, QSizeF size, int index) = 0;
  virtual bool isSelected(int index) const = 0;
  virtual void tapped(int index) = 0;
  // Call after the item count changes.
  void itemsChanged();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void updateScrollRange();
  void updateLabelFont();
  void paintTile(QPainter& painter, int index);

  std::optional<IconGlyph> selectedIcon_;
  int pressedIndex_ = -1;
  QPoint pressPos_;
  int pressScroll_ = 0;
  bool dragging_ = false;
  int paintedTiles_ = 0;
  QFont labelFont_;
  bool labelFontReady_ = false;
};

template <typename T>
class CustomPaintButtonList : public CustomPaintButtonListView {
 public:
  using Painter = std::function<void(QPainter& canvas, QSizeF size, const T& item)>;
  using Callback = std::function<void(const T& item)>;

  // currentNt is owned by the caller and shared so that the row may outlive its owner's other state.
  CustomPaintButtonList(std::vector<T> items, std::shared_ptr<Notifier<T>> currentNt,
                        std::function<QString(const T&)> getLabel, Painter onPaint, Callback onReselect = {},
                        Callback onSelect = {}, std::optional<IconGlyph> selectedIcon = std::nullopt,
                        QWidget* parent = nullptr)
      : CustomPaintButtonListView(std::move(selectedIcon), parent),
        items_(std::move(items)),
        currentNt_(std::move(currentNt)),
        getLabel_(std::move(getLabel)),
        onPaint_(std::move(onPaint)),
        onReselect_(std::move(onReselect)),
        onSelect_(std::move(onSelect)) {
    if (currentNt_) {
      current_ = currentNt_->value();
      listener_ = currentNt_->addListener([this] { onCurrentChanged(); });
    }
    itemsChanged();
  }

  const std::vector<T>& items() const { return items_; }
  // The selected item as the row last read it.
  const std::optional<T>& current() const { return current_; }
  // Index of the highlighted tile, or -1 when the selection is not among the items.
  int selectedIndex() const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (current_ && items_[i] == *current_) return static_cast<int>(i);
    }
    return -1;
  }

 protected:
  int itemCount() const override { return static_cast<int>(items_.size()); }
  QString labelAt(int index) const override { return getLabel_ ? getLabel_(items_.at(size_t(index))) : QString(); }
  void paintItem(QPainter& painter, QSizeF size, int index) override {
    if (onPaint_) onPaint_(painter, size, items_.at(size_t(index)));
  }
  bool isSelected(int index) const override { return current_ && items_.at(size_t(index)) == *current_; }
  void tapped(int index) override {
    const T item = items_.at(size_t(index));
    const bool reselect = currentNt_ && currentNt_->value() == item;
    const Callback& callback = reselect ? onReselect_ : onSelect_;
    if (callback) callback(item);
  }

 private:
  void onCurrentChanged() {
    if (current_ && *current_ == currentNt_->value()) return;
    current_ = currentNt_->value();
    viewport()->update();
  }

  std::vector<T> items_;
  std::shared_ptr<Notifier<T>> currentNt_;
  std::function<QString(const T&)> getLabel_;
  Painter onPaint_;
  Callback onReselect_;
  Callback onSelect_;
  std::optional<T> current_;
  ListenerHandle listener_;
};
