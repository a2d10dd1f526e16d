/*
 * Makes one SquareButton for each item and leaves their placing to a MaxExtentGridLayout. The
 * buttons are children of this widget; buttons_ only points to them.
 */
#include "ui/common/square_button_grid.h"

#include "ui/common/max_extent_grid_layout.h"

SquareButtonGrid::SquareButtonGrid(const std::vector<SqBtnListItem>& items, QWidget* parent)
    : QWidget(parent), items_(items) {
  setObjectName(QStringLiteral("SquareButtonGrid"));
  grid_ = new MaxExtentGridLayout(CustomSliverGridDelegateWithMaxCrossAxisExtent(150, 10, 10, 0.5, 150), this);
  grid_->setContentsMargins(10, 10, 10, 10);
  for (const SqBtnListItem& i : items_) {
    // Width and height stay unset, so the tile takes an expanding size policy and fills the cell
    // it gets.
    auto* b = new SquareButton({.icon = i.icon,
                                .image = i.image,
                                .label = i.label,
                                .iconSize = 42,
                                .leftMargin = 0,
                                .labelStyle = TextStyle{16, QFont::DemiBold},
                                .onTap = i.onTap},
                               this);
    buttons_.push_back(b);
    grid_->addWidget(b);
  }
  // The number of rows, and so the height, depends on the width the parent gives.
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}
