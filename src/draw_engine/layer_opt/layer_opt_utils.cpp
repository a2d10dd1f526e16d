/*
 * Makes the mask editor an operation embeds, from one replaceable factory with LayerOptCutout as
 * the fallback. The editor is entered on the owner's context but records into the history passed
 * in.
 */
#include "draw_engine/layer_opt/layer_opt_utils.h"

#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/unredo_manager.h"

namespace {

MaskEditorFactory& maskEditorFactory() {
  static MaskEditorFactory factory;
  return factory;
}

}  // namespace

void setMaskEditorFactory(MaskEditorFactory factory) { maskEditorFactory() = std::move(factory); }

std::shared_ptr<LayerOptMaskEditor> createMaskEditor(const LayerOpt& owner,
                                                     const std::shared_ptr<UnredoManager>& unredo) {
  const MaskEditorFactory& factory = maskEditorFactory();
  std::shared_ptr<LayerOptMaskEditor> editor = factory ? factory() : std::make_shared<LayerOptCutout>();
  // A set factory that returns null ends here; the cut-out does not step in.
  if (!editor) return nullptr;
  // Already in place while init runs, whereas isReverse is set after it.
  editor->isMaskEdit = true;
  editor->init({.host = owner.host(),
                .layer = owner.targetlayer(),
                .undoFlags = owner.undoFlags(),
                .repaint = owner.repaintCallback()},
               unredo);
  editor->isReverse = true;
  return editor;
}
