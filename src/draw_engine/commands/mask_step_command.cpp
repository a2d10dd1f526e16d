/*
 * Undo and redo move one shared step off and back onto the end of a mask's list, raising its
 * version at each change.
 */
#include "draw_engine/commands/mask_step_command.h"

#include <utility>

MaskStepCommand::MaskStepCommand(QString name, std::weak_ptr<MaskSteps> steps, std::shared_ptr<MaskOpt> step)
    : name_(std::move(name)), steps_(std::move(steps)), step_(std::move(step)) {}

void MaskStepCommand::undoNow() {
  const auto steps = steps_.lock();
  // Compares pointers, so an equal but different step is not removed.
  taken_ = steps && !steps->opts.empty() && steps->opts.back() == step_;
  if (!taken_) return;
  steps->opts.pop_back();
  ++steps->version;
}

void MaskStepCommand::redoNow() {
  const auto steps = steps_.lock();
  // Clearing taken_ here keeps a repeated redo from appending the step twice.
  if (!steps || !std::exchange(taken_, false)) return;
  steps->opts.push_back(step_);
  ++steps->version;
}
