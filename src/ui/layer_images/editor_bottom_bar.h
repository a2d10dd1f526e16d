#pragma once
// The editor's bottom bar: the operations of the current layer's kind with the kind's name under them, or,
// while an operation runs, the operation's panel over the row of cancel, its middle controls and apply. A
// change between these three states slides the new bar in from below. UI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "draw_engine/layer/layer.h"
#include "ui/common/slide_transition_x.h"
#include "utils/notifier.h"

class Project;
class QLabel;

// "Image Layer": the current layer's kind and the word for a layer.
class LayerLable : public QWidget {
 public:
  explicit LayerLable(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerLable() override;
  QString text() const;

 private:
  void rebuild();

  std::shared_ptr<Project> project_;
  QLabel* label_;
  ListenerHandle listener_;
  ListenerHandle layersListener_;
};

class EditorBottomBar : public QWidget {
 public:
  static constexpr int kMainHeight = 76;
  // The second row, its bottom inset of 4 included.
  static constexpr int kRowHeight = 40;
  static constexpr int kSwitchMs = 200;

  // Binds to the current project.
  explicit EditorBottomBar(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~EditorBottomBar() override;

  // "layerImagesBottom", "layerImagesOptBottom" or "layerImagesOptBottomWithMask".
  QString boxKey() const { return key_; }
  // The box on show (the newest while a switch runs).
  QWidget* box() const { return box_; }
  LayerType rememberedKind() const { return kind_; }
  // Whether the slide of a switch is still running.
  bool isSwitching() const;
  // Times the box was made anew (with or without the slide).
  int rebuildCount() const { return rebuilds_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString currentKey() const;
  QWidget* makeBox(const QString& key);
  void rebuild();

  std::shared_ptr<Project> project_;
  LayerType kind_ = LayerType::board;
  QString key_;
  QPointer<QWidget> box_;
  PageSlide pages_{this, kSwitchMs};
  int rebuilds_ = 0;
  ListenerHandle optListener_;
  ListenerHandle maskListener_;
  ListenerHandle layerListener_;
  ListenerHandle layersListener_;
};
