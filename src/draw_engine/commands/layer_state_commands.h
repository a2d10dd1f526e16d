#pragma once
// The steps that change one layer in place: an on/off state, or its transform after a drag, a pinch or a
// burst of wheel turns. UI thread only.

#include "draw_engine/affine_transform.h"
#include "draw_engine/commands/undo_command.h"
#include "draw_engine/project/project_unredo.h"

class Project;

// Visibility or lock of the layer at `index` set to `value`.
class LayerFlagCommand : public ImmediateCommand {
 public:
  using Setter = void (Layer::*)(bool);
  LayerFlagCommand(Project& project, ProjectOpt opt, int index, bool value, Setter set);
  QString name() const override;

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  ProjectOpt opt_;
  int index_;
  bool value_;
  Setter set_;
};

// The transform of the layer at `index` from `before` to `after`. Steps of the same gesture kind on the same
// layer merge (the wheel turns of one burst); a step that moves the layer by less than a pixel changes nothing.
class LayerTransformCommand : public ImmediateCommand {
 public:
  LayerTransformCommand(Project& project, ProjectOpt opt, int index, AffineTransform::Matrix before,
                        AffineTransform::Matrix after);
  QString name() const override;
  bool mergeWith(const UndoCommand& next) override;
  bool changesNothing() const override;

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  ProjectOpt opt_;
  int index_;
  AffineTransform::Matrix before_;
  AffineTransform::Matrix after_;
};
