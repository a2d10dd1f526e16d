#include "ui/operation_panels/operation_panels.h"

#include "ui/operation_panels/panel_utils.h"

void registerOperationPanels() {
  static const bool registered = [] {
    registerHostViews();
    registerAdjustPanels();
    registerFilterPanels();
    registerBlurPanels();
    registerTransformPanels();
    registerCorrectionPanels();
    registerCorpPanels();
    registerBoardResizePanels();
    registerReshapePanels();
    return true;
  }();
  (void)registered;
}
