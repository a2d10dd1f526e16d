#pragma once

#include <QWidget>
#include <vector>

#include "ui/common/square_button.h"

class MaxExtentGridLayout;

// Square buttons in a grid as wide as its parent (10 px inside), as high as its rows, not scrolling itself:
// tiles at least 150 wide, 150 high, 10 apart.
class SquareButtonGrid : public QWidget {
 public:
  explicit SquareButtonGrid(const std::vector<SqBtnListItem>& items, QWidget* parent = nullptr);
  const std::vector<SquareButton*>& buttons() const { return buttons_; }
  const std::vector<SqBtnListItem>& items() const { return items_; }

  static constexpr double kSpacing = 10;

 private:
  std::vector<SqBtnListItem> items_;
  std::vector<SquareButton*> buttons_;
  MaxExtentGridLayout* grid_;
};
