/*
 * Turns the items into tile descriptions of one fixed size and lays a SquareButton for each in a
 * row inside a scroll area. The descriptions stay in buttons_, while the widgets belong to the
 * scrolled content and are looked up there when asked for.
 */
#include "ui/common/square_button_list.h"

#include <QHBoxLayout>

#include "ui/common/custom_scroll_behavior.h"

SquareButtonList::SquareButtonList(const std::vector<SqBtnListItem>& items, QWidget* parent)
    : QScrollArea(parent), items_(items) {
  setObjectName(QStringLiteral("SquareButtonList"));
  for (const SqBtnListItem& i : items_) {
    buttons_.push_back({.icon = i.icon,
                        .image = i.image,
                        .label = i.label,
                        .width = kTileWidth,
                        .height = kTileHeight,
                        .iconSize = 42,
                        .leftMargin = kMargin,
                        .labelStyle = TextStyle{16, QFont::DemiBold},
                        .onTap = i.onTap});
  }
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(static_cast<int>(kTileHeight));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (const SqBtnData& d : buttons_) row->addWidget(new SquareButton(d, content));
  // The content is stretched to fill a wider viewport; this takes the spare width, so the tiles
  // stay together at the left.
  row->addStretch(1);
  setWidget(content);
  viewport()->setAutoFillBackground(false);
  // Must follow setWidget(), which turns the content's background filling on.
  content->setAutoFillBackground(false);
  MyCustomScrollBehavior::apply(this);
}

std::vector<SquareButton*> SquareButtonList::views() const {
  std::vector<SquareButton*> out;
  // Direct children come in the order they were made; the cast skips the row layout, which is a
  // child too.
  for (QObject* o : widget()->children()) {
    if (auto* b = dynamic_cast<SquareButton*>(o)) out.push_back(b);
  }
  return out;
}
