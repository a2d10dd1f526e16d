#pragma once
// The reorderable list of the layers above the board. UI thread only.

#include <QCoroTask>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/common/drag_sort_list_view.h"
#include "ui/layer_images/layer_button.h"

class Project;
class ScrollViewTips;

// The layers above the board, top layer first, reorderable by a drag (a finger holds first); a layer dropped onto
// another offers to merge or harmonise the two.
class LayerList : public QWidget {
 public:
  static constexpr int kWidth = 54;

  explicit LayerList(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerList() override;

  // Sets the rows from the project's layers; a layer that is still there keeps its view. Buttons are made only
  // for the rows in view.
  void rebuild();
  DragSortListView* listView() const { return view_; }
  // The button of the layer at a project index, or null while its row is not built.
  LayerButton* buttonFor(int layerIndex) const;
  QSize sizeHint() const override;

 private:
  void onReorder(int oldIndex, int newIndex);
  QCoro::Task<DragItemEndActions> onDragEnd(int dragIndex, std::optional<int> target, QPointF topLeft);

  std::shared_ptr<Project> project_;
  DragSortListView* view_;
  ScrollViewTips* tips_;
  bool merging_ = false;
  // A merge or harmonisation chosen at the drop: the move the list reports after it is not made.
  bool skipReorder_ = false;
};
