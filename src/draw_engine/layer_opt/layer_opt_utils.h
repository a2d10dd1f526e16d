#pragma once
// Helpers the operations share: the host's undo flags and the factory of the embedded mask editor. UI thread
// only.

#include <functional>
#include <memory>

#include "utils/notifier.h"

class Layer;
class LayerOpt;
class LayerOptMaskEditor;
class UnredoManager;

// The can-undo and can-redo flags of the hosting project's history, which the editor's undo and redo buttons
// follow; an operation with a history of its own makes it on them.
struct ProjectUndoFlags {
  std::shared_ptr<Notifier<bool>> undoAble;
  std::shared_ptr<Notifier<bool>> redoAble;
};

// The mask editor of adjust, filters and blur: a factory of new, not yet entered editors; the cut-out when
// none is set (tests set stand-ins, and an empty factory restores the cut-out).
using MaskEditorFactory = std::function<std::shared_ptr<LayerOptMaskEditor>()>;
void setMaskEditorFactory(MaskEditorFactory factory);
// A new editor entered on the owner's host, layer, undo flags and repaint, recording into `unredo`, reversed as
// the owners need; none when the factory gives none.
std::shared_ptr<LayerOptMaskEditor> createMaskEditor(const LayerOpt& owner,
                                                     const std::shared_ptr<UnredoManager>& unredo);
