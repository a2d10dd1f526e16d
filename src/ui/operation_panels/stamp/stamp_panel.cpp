// The clone stamp's views: Stamp and Restore in the bottom bar and the brush sliders under the canvas.

#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "texts/s.h"
#include "ui/operation_panels/mode_button_bar.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"
#include "ui/operation_panels/panel_utils.h"

namespace {

// The mode is taken once, when the bar is made. Unlike the reshape bar, this class adds no
// listener for changes made elsewhere.
class StampBottomWidget : public ModeButtonBar {
 public:
  StampBottomWidget(std::function<void(StampMode)> onModeChange, StampMode mode)
      : ModeButtonBar(entries(), int(mode), true, [onModeChange](int m) {
          // kNone stands for no selected entry and is translated by name; other values are cast
          // straight back, so entries must carry StampMode values.
          if (onModeChange) onModeChange(m == kNone ? StampMode::none : StampMode(m));
        }) {
    setObjectName(QStringLiteral("StampBottomWidget"));
  }

 private:
  static std::vector<Entry> entries() {
    const S& s = S::current();
    return {{IconGlyph::iconFont(GlyphFont::kStamp), s.Stamp, int(StampMode::stamp)},
            {IconGlyph::material(QStringLiteral("restore")), s.Restore, int(StampMode::restore)}};
  }
};

}  // namespace

void registerStampPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptStamp>([](LayerOptStamp& op) -> std::unique_ptr<QWidget> {
    // op.mode is read when the view is built, not at registration, so a panel made later starts
    // with the mode of that moment.
    return std::make_unique<StampBottomWidget>(callWhileAlive(op, &LayerOptStamp::onModeChange), op.mode);
  });
  views.headerWidget = viewOf<LayerOptStamp>([](LayerOptStamp& op) -> std::unique_ptr<QWidget> {
    // A slider change needs only a repaint here, and the weak reference turns it into a no-op once
    // the operation is gone.
    return std::make_unique<PaintDotNormalAdjustBar>(op.paintValues, repaintWhileAlive(op));
  });
  LayerOptViewRegistry::set(LayerOptType::Stamp, std::move(views));
}
