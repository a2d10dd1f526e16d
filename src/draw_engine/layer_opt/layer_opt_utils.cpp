#include "draw_engine/layer_opt/layer_opt_utils.h"

#include <stdexcept>

#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/unredo_manager.h"

namespace {

ProjectUndoFlags& projectFlags() {
  static ProjectUndoFlags flags;
  return flags;
}

MaskEditorFactory& maskEditorFactory() {
  static MaskEditorFactory factory;
  return factory;
}

}  // namespace

void setCurrentProjectUndoFlags(ProjectUndoFlags flags) { projectFlags() = std::move(flags); }

std::shared_ptr<UnredoManager> createUnredoManagerByProject() {
  const ProjectUndoFlags& flags = projectFlags();
  if (!flags.undoAble || !flags.redoAble) throw std::logic_error("no project hosts the operation");
  return std::make_shared<UnredoManager>(flags.undoAble, flags.redoAble);
}

void setMaskEditorFactory(MaskEditorFactory factory) { maskEditorFactory() = std::move(factory); }

std::shared_ptr<LayerOptMaskEditor> createMaskEditor(const LayerOpt& owner,
                                                     const std::shared_ptr<UnredoManager>& unredo) {
  const MaskEditorFactory& factory = maskEditorFactory();
  std::shared_ptr<LayerOptMaskEditor> editor = factory ? factory() : std::make_shared<LayerOptCutout>();
  if (!editor) return nullptr;
  editor->isMaskEdit = true;
  editor->host = owner.host;
  editor->init(owner.targetlayer, owner.repaint, unredo);
  editor->isReverse = true;
  return editor;
}
