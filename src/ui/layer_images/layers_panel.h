#pragma once
// The layers panel of the editor: the toggle at the right end of the canvas strip, the panel floating above it
// with the add menu, the reorderable list of the layers above the board and the board's button, the layer
// buttons with their menus, and the add and copy actions. Every change goes to the project as one undo step
// (selecting and focusing are not recorded). UI thread only.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/layer_images/layer_meta.h"
#include "ui/layer_images/layer_widget.h"
#include "utils/notifier.h"

class Project;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class RoundIconButton;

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
