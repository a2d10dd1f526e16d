#pragma once
// The reshape operation: pushes and pulls an image layer like soft material on a warp mesh. Five modes: adjust
// (drag warp), dilate (wheel or pinch swells or pinches), recover (eases back to the untouched image), lock and
// unlock (paint where the mesh must not move; in effect once Lock or Unlock is left). Every brush step is one step
// of the operation's own history named after its mode, and undoing or redoing it switches to that mode.
// UI thread only (apply's full-size render runs as a job on the kesta worker).

#include <QPointF>
#include <QRectF>
#include <array>
#include <map>
#include <memory>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/reshape/reshape_ctrl.h"
#include "draw_engine/layer_opt/utils/opt_param.h"
#include "utils/notifier.h"

class MaskOptSet;

// The slider keys of the reshape header; none marks that no slider is open.
enum class MorphSelectMode { none, adjustSize, adjustPower, lockSize };

// What the header's sliders set, in MorphSelectMode order from adjustSize: the adjust brush's radius (view
// pixels) and strength and the lock brush's radius (view pixels), each across its range as its slider goes
// from 0 to 1.
inline constexpr std::array<OptParam, 3> kReshapeParams = {{
    {"adjustSize", 50, 200, 95, 0},
    {"adjustPower", 2, 10, 4.4, 0},
    {"lockSize", 8, 64, 24.8, 0},
}};
// The row of a key; std::out_of_range for none.
const OptParam& reshapeParamOf(MorphSelectMode key);

class LayerOptReshape : public LayerOpt {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();
  // The recover brush's radius, in view pixels, whatever the Size slider says.
  static constexpr double kRecoverRadius = 64;

  LayerOptReshape();
  ~LayerOptReshape() override;

  // Slider positions 0..1 of kReshapeParams' rows; the header writes into it.
  std::shared_ptr<std::map<MorphSelectMode, double>> paramMap;
  std::shared_ptr<ReshapeCtrl> morphCtrl;
  std::shared_ptr<Notifier<OptMode>> optModeNt = std::make_shared<Notifier<OptMode>>(OptMode::adjust);
  bool sourceHeld = false;
  // View pixels, from the sliders (onParamChange).
  double adjustRadius = 0;
  double lockRadius = 0;
  double strength = 0;
  // A slider is being dragged: the brush indicator is shown in the middle of the canvas.
  bool showIndicator = false;
  std::unique_ptr<MaskOptSet> maskOptSet;
  QPointF dilatecPt;
  double lastScale = 1.0;

  // Throws "unsupport getImage" for a layer without an image, and the user's message for an image too thin
  // to warp.
  void init(const LayerOptContext& context) override;
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  QCoro::Task<std::shared_ptr<Layer>> apply() override;
  // Stores the rectangle here, any number of times.
  void setImgRect(const QRectF& rect) override;

  OptMode optMode() const { return optModeNt->value(); }
  void setOptMode(OptMode mode) { optModeNt->set(mode); }
  // Leaving Lock or Unlock for another mode rebuilds the lock mask from the strokes.
  void onModeChange(OptMode mode);
  void onParamChange();
  void onParamChangeStart();
  void onParamChangeEnd();
  // Ends an open wheel burst (recording it) and refuses while a drag or pinch is open.
  bool readyForUnredo() override;

  bool onTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

 private:
  enum class Gesture { none, drag, pinch };

  QPointF toLayer(QPointF viewPoint) const;
  double toLayerLength(double viewLength) const;
  void rebuildLockMask();
  // Closes the open drag or pinch as the mode it began in.
  void endGesture();

  QRectF rect_;
  Gesture gesture_ = Gesture::none;
  OptMode gestureMode_ = OptMode::adjust;
};
