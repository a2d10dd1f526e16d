// The heal operation's views: Select, Deselect, Erase and Restore in the bottom bar, the brush size under the
// canvas and the "Source" hold button.

#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "ui/common/touch_button.h"
#include "ui/operation_panels/mode_button_bar.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"
#include "ui/operation_panels/panel_utils.h"

namespace {

// Passes RepairMode through the base bar as plain ints and turns them back on the way out.
class HealBottomWidget : public ModeButtonBar {
 public:
  HealBottomWidget(std::function<void(RepairMode)> onModeChange, std::function<void()> onRemove, RepairMode mode)
      : ModeButtonBar(entries(std::move(onRemove)), int(mode), true, [onModeChange](int m) {
          // kNone is the base bar's own number for "nothing selected", so it is translated before
          // the cast; other numbers are modes that entries() put in.
          if (onModeChange) onModeChange(m == kNone ? RepairMode::none : RepairMode(m));
        }) {
    setObjectName(QStringLiteral("HealBottomWidget"));
  }

 private:
  // Static because it runs while the base class is being constructed, before this object's own
  // part exists.
  static std::vector<Entry> entries(std::function<void()> onRemove) {
    const S& s = S::current();
    auto icon = [](const char* name) { return IconGlyph::material(QString::fromLatin1(name)); };
    return {{icon("radio_button_unchecked"), s.select, int(RepairMode::select)},
            {icon("do_disturb_alt"), s.deselect, int(RepairMode::unSelect)},
            {icon("auto_awesome"), s.erase, std::nullopt, std::move(onRemove)},
            {icon("restore"), s.restore, int(RepairMode::restore)}};
  }
};

}  // namespace

namespace {

// Erase under the "Remove..." loading form; a failure closes it, says so, and leaves the image and selection.
QCoro::Task<void> runRemoveShown(std::weak_ptr<LayerOptHeal> weak) {
  // op lives in the coroutine frame, so the operation stays alive until the awaited removal ends,
  // and the lambda's reference to op stays valid with it.
  const auto op = weak.lock();
  if (!op || !op->hasSelection()) co_return;
  auto shown = withProgress(ProgressForm::dialog, S::current().Removing, [&] { return op->runRemove(); });
  co_await std::move(shown);
}

}  // namespace

void registerHealPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptHeal>([](LayerOptHeal& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptHeal> weak = weakOf(op);
    return std::make_unique<HealBottomWidget>(
        [weak](RepairMode mode) {
          // The bar may outlive the operation; the tap then changes no operation.
          if (const auto o = weak.lock()) o->repairMode = mode;
        },
        [weak] { detach(runRemoveShown(weak)); }, op.repairMode);
  });
  views.headerWidget = viewOf<LayerOptHeal>([](LayerOptHeal& op) -> std::unique_ptr<QWidget> {
    // The brush bar edits the operation's own value map, so nothing has to be copied back; the
    // repaint is asked for when a drag ends.
    return std::make_unique<PaintDotNormalAdjustBar>(op.paintValues, repaintWhileAlive(op));
  });
  // Replaces the shared default, which shows the button only when the operation's display flags
  // ask for it.
  views.bottomOpt = viewOf<LayerOptHeal>(
      [](LayerOptHeal& op) -> std::unique_ptr<QWidget> { return sourceHoldButton(op, &LayerOptHeal::setShowSource); });
  LayerOptViewRegistry::set(LayerOptType::Heal, std::move(views));
}
