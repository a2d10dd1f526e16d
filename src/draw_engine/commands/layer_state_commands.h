#pragma once
// The steps that change one layer in place: an on/off state, or its transform after a drag, a pinch or a
// burst of wheel turns. UI thread only.

#include <memory>

#include "draw_engine/affine_transform.h"
#include "draw_engine/commands/undo_command.h"
#include "draw_engine/project/project_unredo.h"

// Visibility or lock of `layer` from `before` to `after`, wherever the layer stands in the list.
class LayerFlagCommand : public ImmediateCommand {
 public:
  using Setter = void (Layer::*)(bool);
  LayerFlagCommand(ProjectOpt opt, std::shared_ptr<Layer> layer, bool before, bool after, Setter set);
  QString name() const override;

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  ProjectOpt opt_;
  std::shared_ptr<Layer> layer_;
  bool before_;
  bool after_;
  Setter set_;
};

// The transform of `layer` from `before` to `after`. Steps of the same gesture kind on the same layer merge
// (the wheel turns of one burst); a step that moves the layer by less than a pixel changes nothing.
class LayerTransformCommand : public ImmediateCommand {
 public:
  LayerTransformCommand(ProjectOpt opt, std::shared_ptr<Layer> layer, AffineTransform::Matrix before,
                        AffineTransform::Matrix after);
  QString name() const override;
  bool mergeWith(const UndoCommand& next) override;
  bool changesNothing() const override;

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  ProjectOpt opt_;
  std::shared_ptr<Layer> layer_;
  AffineTransform::Matrix before_;
  AffineTransform::Matrix after_;
};
