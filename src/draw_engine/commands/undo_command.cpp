/*
 * Default merge refusal, and coroutine wrappers that finish an immediate step without suspending.
 */
#include "draw_engine/commands/undo_command.h"

bool UndoCommand::mergeWith(const UndoCommand&) { return false; }

QCoro::Task<void> ImmediateCommand::undo() {
  undoNow();
  co_return;
}

QCoro::Task<void> ImmediateCommand::redo() {
  redoNow();
  co_return;
}
