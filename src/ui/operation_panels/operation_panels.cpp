/*
 * Runs the panel registrations once per process, however often it is called, and shows the
 * engine's failure notices through reportFailure.
 */
#include "ui/operation_panels/operation_panels.h"

#include "draw_engine/user_notice.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "ui/operation_panels/cutout/cutout_panels.h"
#include "ui/operation_panels/panel_utils.h"

void registerOperationPanels() {
  // The initializer of a function-local static runs on the first call only, which makes later
  // calls do nothing.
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
    registerHealPanels();
    registerStampPanels();
    registerCutoutPanels();
    setUserNoticeForms({.failure = [](const QString& message) { reportFailure(message); }});
    return true;
  }();
  (void)registered;
}
