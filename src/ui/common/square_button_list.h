#pragma once

#include <QScrollArea>
#include <vector>

#include "ui/common/square_button.h"

// A strip 110 high of 110 x 110 square buttons, each with 10 px on its left; scrolls sideways.
class SquareButtonList : public QScrollArea {
 public:
  explicit SquareButtonList(const std::vector<SqBtnListItem>& items, QWidget* parent = nullptr);
  const std::vector<SqBtnData>& buttons() const { return buttons_; }
  const std::vector<SqBtnListItem>& items() const { return items_; }
  std::vector<SquareButton*> views() const;

  static constexpr double kTileWidth = 110;
  static constexpr double kTileHeight = 110;
  static constexpr double kMargin = 10;

 private:
  std::vector<SqBtnListItem> items_;
  std::vector<SqBtnData> buttons_;
};
