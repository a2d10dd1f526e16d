#pragma once
// The canvas area of the editor: the painted canvas of the project with its gesture detector and wheel input,
// the strip over its bottom edge and, while an operation runs, the operation's header under it. UI thread only.

#include <QSizeF>
#include <QWidget>
#include <memory>

#include "utils/notifier.h"

class CanvasBottom;
class Project;
class QTimer;
class XGestureDetector;

// The editor canvas's size in view pixels: 256 × 256 until the canvas has been painted once, then the size
// of the last painting.
Notifier<QSizeF>& canvasSizeNt();

// The canvas: paints the project at its own size on every change of the repaint counter and takes the
// pointer input through the gesture detector.
class EditorPainter : public QWidget {
 public:
  explicit EditorPainter(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~EditorPainter() override;

  const std::shared_ptr<Project>& project() const { return project_; }
  XGestureDetector* detector() const { return detector_; }
  // Frames painted since the canvas was made.
  int paintCount() const { return paintCount_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  static constexpr int kSettleMs = 120;

  std::shared_ptr<Project> project_;
  XGestureDetector* detector_;
  QTimer* settle_;
  ListenerHandle repaintListener_;
  int paintCount_ = 0;
};

// The canvas with the strip over it; while an operation runs, its header under them.
class EditorMainArea : public QWidget {
 public:
  // Binds to the current project, which it keeps for its whole life.
  explicit EditorMainArea(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~EditorMainArea() override;

  const std::shared_ptr<Project>& project() const { return project_; }
  EditorPainter* canvas() const { return canvas_; }
  CanvasBottom* strip() const { return strip_; }
  // The running operation's header, or null.
  QWidget* header() const { return header_; }

 private:
  class Stack;
  void rebuild();

  std::shared_ptr<Project> project_;
  Stack* stack_;
  EditorPainter* canvas_;
  CanvasBottom* strip_;
  QWidget* header_ = nullptr;
  ListenerHandle optListener_;
  ListenerHandle maskListener_;
};
