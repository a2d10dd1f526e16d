#pragma once
// One layer's button in the layers panel. UI thread only.

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "draw_engine/layer/layer.h"
#include "utils/notifier.h"

class Project;

// One layer's 54 × 54 button: its thumbnail in a rounded box with a border in the primary colour for the
// current layer and the background colour for the others, with a mark when the layer is hidden or locked.
// Tab stops at it.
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
  // The layer it listens to, set by the last change of its index.
  std::shared_ptr<Layer> shownLayer() const { return layer_.lock(); }
  // The height of the button of a layer index: the layers above the lowest one carry the gap under them.
  static constexpr int heightFor(int index) { return kSide + (index >= 2 ? kGap : 0); }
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
  // Space or Enter is a tap; the menu key opens the layer's menu.
  void keyPressEvent(QKeyEvent* e) override;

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
