#pragma once
// The strip over the bottom edge of the editor canvas: undo and redo at the left, the running operation's
// middle view in the centre, and at the right the layers-panel toggle or the operation's switches. Only its
// three boxes take input; the canvas shows and answers everywhere else. UI thread only.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/common/icon_switch_button.h"
#include "ui/layer_images/layers_panel.h"
#include "utils/notifier.h"
class Project;
class RoundIconButton;

// The undo and redo buttons; empty while the running operation hides them.
class UnredoButton : public QWidget {
 public:
  explicit UnredoButton(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~UnredoButton() override;

  RoundIconButton* undoButton() const { return undo_; }
  RoundIconButton* redoButton() const { return redo_; }
  QSize sizeHint() const override;

 private:
  void rebuild();

  std::shared_ptr<Project> project_;
  RoundIconButton* undo_;
  RoundIconButton* redo_;
  ListenerHandle undoListener_;
  ListenerHandle redoListener_;
  ListenerHandle shownListener_;
};

class CanvasBottom : public QWidget {
 public:
  static constexpr int kInset = 4;
  static constexpr int kBoxWidth = 110;
  static constexpr int kUnredoHeight = 40;

  // `project` is read again at every rebuild; the floating layers panel goes into the parent.
  explicit CanvasBottom(std::shared_ptr<Project> project, QWidget* parent);
  ~CanvasBottom() override;

  UnredoButton* unredo() const { return unredo_; }
  QWidget* middle() const { return middle_; }
  // Null while an operation runs.
  LayersCtrlWidget* layersCtrl() const { return layersCtrl_; }
  // Null unless the running operation offers them.
  IconSwitchButton* maskEditSwitch() const { return maskSwitch_; }
  IconSwitchButton* layersSwitch() const { return layersSwitch_; }
  QSize sizeHint() const override;
  // Lays the boxes out again and lets input through everywhere but on their contents.
  void place();
  // Pins the strip to its parent's bottom edge at the height its boxes need, and places them.
  void pin();

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  void rebuild();

  std::shared_ptr<Project> project_;
  UnredoButton* unredo_ = nullptr;
  QWidget* middle_ = nullptr;
  QPointer<QWidget> middleContent_;
  QWidget* right_ = nullptr;
  QPointer<LayersCtrlWidget> layersCtrl_;
  QPointer<IconSwitchButton> maskSwitch_;
  QPointer<IconSwitchButton> layersSwitch_;
  ListenerHandle optListener_;
};
