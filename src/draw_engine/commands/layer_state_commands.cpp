#include "draw_engine/commands/layer_state_commands.h"

#include "draw_engine/commands/layer_edit.h"
#include "draw_engine/project/project.h"

LayerFlagCommand::LayerFlagCommand(Project& project, ProjectOpt opt, int index, bool value, Setter set)
    : project_(project), opt_(opt), index_(index), value_(value), set_(set) {}

QString LayerFlagCommand::name() const { return projectOptName(opt_); }

void LayerFlagCommand::redoNow() {
  if (LayerEdit::valid(project_, index_)) (*project_.layers()[size_t(index_)].*set_)(value_);
}

void LayerFlagCommand::undoNow() {
  if (LayerEdit::valid(project_, index_)) (*project_.layers()[size_t(index_)].*set_)(!value_);
}

LayerTransformCommand::LayerTransformCommand(Project& project, ProjectOpt opt, int index,
                                             AffineTransform::Matrix before, AffineTransform::Matrix after)
    : project_(project), opt_(opt), index_(index), before_(before), after_(after) {}

QString LayerTransformCommand::name() const { return projectOptName(opt_); }

bool LayerTransformCommand::mergeWith(const UndoCommand& next) {
  const auto* step = dynamic_cast<const LayerTransformCommand*>(&next);
  if (!step || &step->project_ != &project_ || step->opt_ != opt_ || step->index_ != index_) return false;
  after_ = step->after_;
  return true;
}

bool LayerTransformCommand::changesNothing() const { return Project::clacMatrixDistance(before_, after_) < 1; }

void LayerTransformCommand::redoNow() {
  if (LayerEdit::valid(project_, index_)) project_.layers()[size_t(index_)]->affine.setMatrix(after_);
}

void LayerTransformCommand::undoNow() {
  if (LayerEdit::valid(project_, index_)) project_.layers()[size_t(index_)]->affine.setMatrix(before_);
}
