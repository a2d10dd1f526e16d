/*
 * Resizes and shifts the board, then shifts the layers from index 1 up the opposite way in board
 * space. The constructor has to run before the first redo, because it captures the old size and
 * matrices that undo restores.
 */
#include "draw_engine/commands/resize_board_command.h"

#include <algorithm>

#include "draw_engine/project/project.h"

ResizeBoardCommand::ResizeBoardCommand(Project& project, const QRectF& rect, QString name)
    : project_(project),
      name_(std::move(name)),
      oldSize_(project.board()->size()),
      newSize_(rect.size()),
      origin_(rect.topLeft()) {
  for (int i = 1; i <= project.lastIndex(); ++i) {
    const auto& layer = project.layers()[size_t(i)];
    before_.emplace_back(layer, layer->affine().matrix());
  }
}

void ResizeBoardCommand::redoNow() {
  if (project_.layers().empty()) return;
  const auto& board = project_.board();
  board->setSize(newSize_);
  board->translate(origin_);
  // With origin_ at (100, 50), a layer point at (120, 80) on the old board lands at (20, 30) on
  // the new one.
  for (int i = 1; i <= project_.lastIndex(); ++i) project_.layers()[size_t(i)]->leftTranslate(-origin_);
}

void ResizeBoardCommand::undoNow() {
  if (project_.layers().empty()) return;
  const auto& board = project_.board();
  board->setSize(oldSize_);
  board->translate(-origin_);
  for (int i = 1; i <= project_.lastIndex(); ++i) {
    const auto& layer = project_.layers()[size_t(i)];
    const auto it =
        std::find_if(before_.begin(), before_.end(), [&](const auto& e) { return e.first.lock() == layer; });
    // The plain shift also serves when setMatrix refuses the saved matrix.
    if (it == before_.end() || !layer->setMatrix(it->second)) layer->leftTranslate(origin_);
  }
}
