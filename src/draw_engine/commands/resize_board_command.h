#pragma once
// The step that makes a rectangle of the current board the new board. UI thread only.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <utility>
#include <vector>

#include "draw_engine/affine_transform.h"
#include "draw_engine/commands/undo_command.h"

class Project;

// The board takes the rectangle's size and its origin moves to the rectangle's top-left corner; the other
// layers move the opposite way. Undo gives each layer back its exact transform (a layer added since is
// shifted back instead).
class ResizeBoardCommand : public ImmediateCommand {
 public:
  ResizeBoardCommand(Project& project, const QRectF& rect, QString name);
  QString name() const override { return name_; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  QString name_;
  QSizeF oldSize_;
  QSizeF newSize_;
  QPointF origin_;
  std::vector<std::pair<std::weak_ptr<Layer>, AffineTransform::Matrix>> before_;
};
