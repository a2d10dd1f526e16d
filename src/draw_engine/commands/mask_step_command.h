#pragma once
// The undo step of one committed mask step. UI thread only.

#include <QString>
#include <memory>
#include <vector>

#include "draw_engine/commands/undo_command.h"

struct MaskOpt;

// The committed steps of a mask, shared by the set that paints them and by their undo steps.
struct MaskSteps {
  std::vector<std::shared_ptr<MaskOpt>> opts;
  // Raised by every change of opts.
  quint64 version = 0;
};

// Undo takes `step` off the end of the list, redo appends that same step again. A step that is no longer
// last when undone (the list was cleared meanwhile) is left alone, and its redo then adds nothing. The
// step acts only while the list exists: the history may outlast the operation.
class MaskStepCommand : public ImmediateCommand {
 public:
  MaskStepCommand(QString name, std::weak_ptr<MaskSteps> steps, std::shared_ptr<MaskOpt> step);
  QString name() const override { return name_; }

 protected:
  void undoNow() override;
  void redoNow() override;

 private:
  QString name_;
  std::weak_ptr<MaskSteps> steps_;
  std::shared_ptr<MaskOpt> step_;
  bool taken_ = false;
};
