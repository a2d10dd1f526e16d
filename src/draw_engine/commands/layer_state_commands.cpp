/*
 * Undo steps that write a stored before or after value into one shared layer, a flag through a
 * member-function pointer and a transform through setMatrix.
 */
#include "draw_engine/commands/layer_state_commands.h"

#include "draw_engine/layer/layer.h"
#include "draw_engine/project/project.h"

LayerFlagCommand::LayerFlagCommand(ProjectOpt opt, std::shared_ptr<Layer> layer, bool before, bool after, Setter set)
    : opt_(opt), layer_(std::move(layer)), before_(before), after_(after), set_(set) {}

QString LayerFlagCommand::name() const { return enumName(opt_); }

void LayerFlagCommand::redoNow() { (*layer_.*set_)(after_); }

void LayerFlagCommand::undoNow() { (*layer_.*set_)(before_); }

LayerTransformCommand::LayerTransformCommand(ProjectOpt opt, std::shared_ptr<Layer> layer,
                                             AffineTransform::Matrix before, AffineTransform::Matrix after)
    : opt_(opt), layer_(std::move(layer)), before_(before), after_(after) {}

QString LayerTransformCommand::name() const { return enumName(opt_); }

// Keeps before_ and takes only the newer step's after_, so zooms from 1 to 1.1 and from 1.1 to
// 1.21 become one step from 1 to 1.21.
bool LayerTransformCommand::mergeWith(const UndoCommand& next) {
  const auto* step = dynamic_cast<const LayerTransformCommand*>(&next);
  if (!step || step->opt_ != opt_ || step->layer_ != layer_) return false;
  after_ = step->after_;
  return true;
}

// Compares the ends of the whole merged run, so a burst that returns to its start counts as no
// change.
bool LayerTransformCommand::changesNothing() const { return Project::clacMatrixDistance(before_, after_) < 1; }

void LayerTransformCommand::redoNow() { layer_->setMatrix(after_); }

void LayerTransformCommand::undoNow() { layer_->setMatrix(before_); }
