#pragma once
// Helpers the operations share: their own undo history on the project's undo flags, and the factory of the
// embedded mask editor. UI thread only.

#include <functional>
#include <memory>

#include "utils/notifier.h"

class Layer;
class LayerOpt;
class LayerOptMaskEditor;
class UnredoManager;

// The can-undo and can-redo flags of the open project's history.
struct ProjectUndoFlags {
  std::shared_ptr<Notifier<bool>> undoAble;
  std::shared_ptr<Notifier<bool>> redoAble;
};

// The project that hosts the operations installs its flags (before it enters an operation).
void setCurrentProjectUndoFlags(ProjectUndoFlags flags);

// A new history on the project's flags, so that the editor's undo and redo buttons follow it; making it clears
// both flags. Throws std::logic_error when no project has installed its flags.
std::shared_ptr<UnredoManager> createUnredoManagerByProject();

// The mask editor of adjust, filters and blur: a factory of new, not yet entered editors; the cut-out when
// none is set (tests set stand-ins, and an empty factory restores the cut-out).
using MaskEditorFactory = std::function<std::shared_ptr<LayerOptMaskEditor>()>;
void setMaskEditorFactory(MaskEditorFactory factory);
// A new editor entered on the owner's layer, repaint, history and host, reversed as the owners need; none when
// the factory gives none.
std::shared_ptr<LayerOptMaskEditor> createMaskEditor(const LayerOpt& owner,
                                                     const std::shared_ptr<UnredoManager>& unredo);
