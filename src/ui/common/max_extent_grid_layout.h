/*
 * Declares a QLayout whose height depends on its width, so a parent has to ask heightForWidth()
 * for the width it gives. It asks for spare width but not for spare height.
 */
#pragma once

#include <QLayout>
#include <vector>

#include "ui/common/custom_sliver_grid_delegate.h"

// A layout that places its widgets by a CustomSliverGridDelegateWithMaxCrossAxisExtent; as high as its rows.
class MaxExtentGridLayout : public QLayout {
 public:
  MaxExtentGridLayout(const CustomSliverGridDelegateWithMaxCrossAxisExtent& delegate, QWidget* parent = nullptr);
  ~MaxExtentGridLayout() override;

  const CustomSliverGridDelegateWithMaxCrossAxisExtent& delegate() const { return delegate_; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  // A copy made at construction; no setter replaces it later.
  CustomSliverGridDelegateWithMaxCrossAxisExtent delegate_;
  // Owned by the layout and kept in tile order: an item's index is its tile's index.
  std::vector<QLayoutItem*> items_;
};
