// The reshape operation's views: the five modes in the bottom bar, the brush sliders under the canvas and the
// "Source" hold button.

#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "texts/s.h"
#include "ui/common/touch_button.h"
#include "ui/operation_panels/mode_button_bar.h"
#include "ui/operation_panels/panel_utils.h"
#include "ui/operation_panels/reshape/morph_normal_adjust_bar.h"

namespace {

// Follows the operation's mode, which undo and redo change too.
class MorphBottomWidget : public ModeButtonBar {
 public:
  // The base class is initialised before the members, so the mode is read from the parameter
  // before optModeNt_ takes it over by move.
  MorphBottomWidget(std::function<void(OptMode)> onModeChange, std::shared_ptr<Notifier<OptMode>> optModeNt)
      : ModeButtonBar(entries(), int(optModeNt->value()), false,
                      [onModeChange](int m) {
                        // Entries carry the mode as an int, so the cast back is valid as long as
                        // entries() uses OptMode values.
                        if (onModeChange) onModeChange(OptMode(m));
                      }),
        optModeNt_(std::move(optModeNt)) {
    setObjectName(QStringLiteral("MorphBottomWidget"));
    listener_ = optModeNt_->addListener([this] {
      // A mode the bar already shows is not set again, so a notification that brings nothing new
      // leaves the buttons alone.
      if (int(optModeNt_->value()) != currentMode()) setMode(int(optModeNt_->value()));
    });
  }

 private:
  static std::vector<Entry> entries() {
    const S& s = S::current();
    auto icon = [](const char* name) { return IconGlyph::material(QString::fromLatin1(name)); };
    return {{icon("panorama_horizontal"), s.Adjust, int(OptMode::adjust)},
            {icon("panorama_wide_angle"), s.Dilate, int(OptMode::dilate)},
            {icon("grid_on"), s.Recover, int(OptMode::recover)},
            {icon("lock"), s.Lock, int(OptMode::lock)},
            {icon("lock_open"), s.Unlock, int(OptMode::unlock)}};
  }

  std::shared_ptr<Notifier<OptMode>> optModeNt_;
  // Declared after optModeNt_ and therefore destroyed before it, while the bar still holds the
  // notifier.
  ListenerHandle listener_;
};

}  // namespace

void registerReshapePanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptReshape>([](LayerOptReshape& op) -> std::unique_ptr<QWidget> {
    // The notifier is shared, so the bar can keep reading it after the operation is gone; the mode
    // callback holds a weak reference and then does nothing.
    return std::make_unique<MorphBottomWidget>(callWhileAlive(op, &LayerOptReshape::onModeChange), op.optModeNt);
  });
  views.headerWidget = viewOf<LayerOptReshape>([](LayerOptReshape& op) -> std::unique_ptr<QWidget> {
    // The sliders change the shared map directly. The three callbacks tell the operation about a
    // change, its start and its end, and carry no values.
    return std::make_unique<MorphNormalAdjustBar>(op.paramMap, op.optModeNt,
                                                  callWhileAlive(op, &LayerOptReshape::onParamChange),
                                                  callWhileAlive(op, &LayerOptReshape::onParamChangeStart),
                                                  callWhileAlive(op, &LayerOptReshape::onParamChangeEnd));
  });
  views.bottomOpt = viewOf<LayerOptReshape>([](LayerOptReshape& op) -> std::unique_ptr<QWidget> {
    // The button sets sourceHeld to true on press and false on release, with a repaint after both.
    return sourceHoldButton(op, &LayerOptReshape::sourceHeld);
  });
  LayerOptViewRegistry::set(LayerOptType::Reshape, std::move(views));
}
