/*
 * Lays items out in rows of tiles whose count and size the delegate derives from the width.
 * heightForWidth() and setGeometry() both ask it with the width inside the margins, so the
 * announced height and the placed tiles rest on the same calculation. Items are owned from
 * addItem() until takeAt() hands them to the caller or the destructor deletes them.
 */
#include "ui/common/max_extent_grid_layout.h"

#include <QWidget>
#include <cmath>

MaxExtentGridLayout::MaxExtentGridLayout(const CustomSliverGridDelegateWithMaxCrossAxisExtent& delegate,
                                         QWidget* parent)
    : QLayout(parent), delegate_(delegate) {
  setContentsMargins(0, 0, 0, 0);
}

MaxExtentGridLayout::~MaxExtentGridLayout() {
  for (QLayoutItem* i : items_) delete i;
}

void MaxExtentGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* MaxExtentGridLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* MaxExtentGridLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* i = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return i;
}

int MaxExtentGridLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const GridTileLayout l = delegate_.getLayout(std::max(0, width - m.left() - m.right()));
  // Rounds up: 7 items in 3 columns make (7 + 2) / 3 = 3 rows. With a stride of 110 and a spacing
  // of 10 they are 330 - 10 = 320 high, as no gap follows the last row. crossAxisCount must not be
  // zero.
  const int rows = (count() + l.crossAxisCount - 1) / l.crossAxisCount;
  const double h = rows == 0 ? 0 : rows * l.mainAxisStride - delegate_.mainAxisSpacing;
  return static_cast<int>(std::ceil(h)) + m.top() + m.bottom();
}

QSize MaxExtentGridLayout::sizeHint() const {
  const QMargins m = contentsMargins();
  const int w =
      static_cast<int>(2 * (delegate_.maxCrossAxisExtent + delegate_.crossAxisSpacing)) + m.left() + m.right();
  return QSize(w, heightForWidth(w));
}

QSize MaxExtentGridLayout::minimumSize() const {
  const QMargins m = contentsMargins();
  return QSize(m.left() + m.right() + 1, 0);
}

void MaxExtentGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect r = rect.marginsRemoved(contentsMargins());
  const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  const GridTileLayout l = delegate_.getLayout(r.width(), rtl);
  for (int i = 0; i < count(); ++i) {
    // Tile rectangles count from the grid's own origin, so they are moved inside the margins.
    const QRectF t = l.tileRect(i, r.width()).translated(r.topLeft());
    items_[static_cast<size_t>(i)]->setGeometry(t.toRect());
  }
}
