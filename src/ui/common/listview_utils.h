#pragma once
// Lists of views with a divider between each two: view, divider, view, ... (2n - 1 views for n items).

#include <QFrame>
#include <QWidget>
#include <functional>
#include <vector>

namespace listview_detail {
inline QWidget* divider(QFrame::Shape shape) {
  auto* f = new QFrame;
  f->setFrameShape(shape);
  f->setFrameShadow(QFrame::Plain);
  f->setObjectName(QStringLiteral("ListDivider"));
  f->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 31);"));
  return f;
}

template <typename T>
std::vector<QWidget*> withDividers(const std::vector<T>& items, const std::function<QWidget*(const T&)>& builder,
                                   QFrame::Shape shape) {
  std::vector<QWidget*> out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(divider(shape));
    out.push_back(builder(items[i]));
  }
  return out;
}
}  // namespace listview_detail

// Vertical dividers between views laid out in a row.
template <typename T>
std::vector<QWidget*> genListWithVerticalDivider(const std::vector<T>& items,
                                                 const std::function<QWidget*(const T&)>& builder) {
  return listview_detail::withDividers(items, builder, QFrame::VLine);
}

// Horizontal dividers between views laid out in a column.
template <typename T>
std::vector<QWidget*> genListWithHorizontalDivider(const std::vector<T>& items,
                                                   const std::function<QWidget*(const T&)>& builder) {
  return listview_detail::withDividers(items, builder, QFrame::HLine);
}
