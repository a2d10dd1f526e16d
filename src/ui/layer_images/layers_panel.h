#pragma once
// The layers panel of the editor: the toggle at the right end of the canvas strip, the panel floating above it
// with the add menu, the reorderable list of the layers above the board and the board's button, the layer
// buttons with their menus, and the add and copy actions. Every change goes to the project as one undo step
// (selecting and focusing are not recorded). UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "draw_engine/layer/layer.h"
#include "ui/common/reorderable_list.h"
#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

class Project;
class QGraphicsOpacityEffect;
#include <QMenu>
class QVariantAnimation;
class RoundIconButton;
class ScrollViewTips;

// A layer kind as the panel shows it.
struct LayerMeta {
  QString name;
  IconGlyph icon;
  // Adds a layer of the kind; none when the user cannot add one.
  std::function<void(QWidget* context)> addAction;
};

// board, image and color, made at first use.
const std::map<LayerType, LayerMeta>& layerMetaList();

// Picks a picture and adds it as an image layer of the current project, with the loading overlay around the
// decoding. A cancelled pick or a file that is not an image changes nothing.
QCoro::Task<void> onAddImage(QWidget* context);
// Asks for a colour and adds a colour layer of it; a dismissed dialog changes nothing.
QCoro::Task<void> onAddFilling(QWidget* context, QColor startColor);
// A copy of the layer directly above it; the current layer stays.
void onCopyLayer(QWidget* context, int index);

// One layer's 54 × 54 button: its thumbnail in a rounded box with a border in the primary colour for the
// current layer and the background colour for the others, with a mark when the layer is hidden or locked.
class LayerButton : public QWidget {
 public:
  static constexpr int kSide = 54;
  static constexpr int kGap = 5;

  LayerButton(std::shared_ptr<Project> project, int index, QWidget* parent = nullptr);
  ~LayerButton() override;

  int index() const { return index_; }
  // Listens to the layer now at the index.
  void setIndex(int index);
  std::shared_ptr<Layer> layer() const;
  bool isCurrent() const;
  QColor borderColor() const;
  // "visibility_off", "lock" or empty.
  QString markName() const;
  // The layer menu while it is open.
  QMenu* menu() const { return menu_; }
  // The entries the menu would offer now, in order.
  std::vector<QString> menuTexts() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void listen();
  void onTap();
  void openMenu();

  std::shared_ptr<Project> project_;
  int index_;
  std::weak_ptr<Layer> layer_;
  bool pressed_ = false;
  QPointer<QMenu> menu_;
  ListenerHandle currentListener_;
  ListenerHandle thumbnailListener_;
  ListenerHandle visibilityListener_;
  ListenerHandle lockListener_;
};

// The layers above the board, top layer first, reorderable by a drag (a finger holds first); a layer dropped onto
// another offers to merge or harmonise the two.
class LayerList : public QWidget {
 public:
  static constexpr int kWidth = 54;

  explicit LayerList(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerList() override;

  // Builds the items from the project's layers, keeping the view of every layer that is still there.
  void rebuild();
  DragSortListView* listView() const { return view_; }
  // The item of the layer at a project index, or null.
  LayerButton* buttonFor(int layerIndex) const;
  // Set when a drag ended on another layer; the floating copy then keeps its size.
  bool merging() const { return merging_; }
  QSize sizeHint() const override;

 private:
  void onReorder(int oldIndex, int newIndex);
  QCoro::Task<DragItemEndActions> onDragEnd(int dragIndex, std::optional<int> target, QPointF topLeft);

  std::shared_ptr<Project> project_;
  DragSortListView* view_;
  ScrollViewTips* tips_;
  std::map<const Layer*, QPointer<DragSortDelayedStartListener>> items_;
  bool merging_ = false;
  // A merge or harmonisation chosen at the drop: the move the list reports after it is not made.
  bool skipReorder_ = false;
};

// The panel: the add button, the layer list, a divider and the board's button, from the top down.
class LayerWidget : public QWidget {
 public:
  static constexpr int kSpacing = 5;

  explicit LayerWidget(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerWidget() override;

  LayerList* list() const { return list_; }
  LayerButton* boardButton() const { return board_; }
  QWidget* addButton() const { return add_; }
  // Rebuilds the list from the project (the project calls it after each change of its layer list).
  void rebuild();
  // Told after every rebuild, so that the owner can place the panel again.
  std::function<void()> onContentChanged;

 private:
  std::shared_ptr<Project> project_;
  QWidget* add_;
  LayerList* list_;
  LayerButton* board_;
  ListenerHandle layerListListener_;
};

// The round toggle of the layers panel; the panel floats in `host` above it, faded in and out.
class LayersCtrlWidget : public QWidget {
 public:
  static constexpr int kFadeMs = 150;

  LayersCtrlWidget(std::shared_ptr<Project> project, QWidget* host, QWidget* parent = nullptr);
  ~LayersCtrlWidget() override;

  bool shown() const { return shown_; }
  void setShown(bool shown);
  RoundIconButton* toggle() const { return toggle_; }
  LayerWidget* panel() const { return panel_; }
  // Places the panel above the toggle, as tall as it needs up to the canvas height less 10 less the toggle.
  void placePanel();
  QSize sizeHint() const override;

 protected:
  void moveEvent(QMoveEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  std::shared_ptr<Project> project_;
  QPointer<QWidget> host_;
  RoundIconButton* toggle_;
  QPointer<LayerWidget> panel_;
  // only while fading: at rest the panel paints without it (through it, the list's items went undrawn)
  QPointer<QGraphicsOpacityEffect> fade_;
  QVariantAnimation* fadeAnimation_ = nullptr;
  bool shown_ = false;
  ListenerHandle canvasListener_;
};
