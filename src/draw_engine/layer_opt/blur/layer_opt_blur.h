#pragma once
// The blur operation: classic, motion or mosaic blur of an image layer, shown everywhere, outside a focus circle,
// outside a horizontal tilt-shift band or through a painted mask. The live view works on a cached view-sized copy
// of the layer, so moving or resizing the circle or band only recomposites; apply renders the layer's own pixels
// on the kesta worker. Every change of kind, mask or parameter is one step of the operation's own history.
// UI thread only (apply's render job runs on the kesta worker and touches only its own copies).

#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/blur/blur_gesture.h"
#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/kernels/pixelate_avg.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "utils/notifier.h"

class QPainter;

class LayerOptBlur : public LayerOptMasked {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptBlur();

  // The current parameters in layer pixels (shared with the header bar, whose sliders write into it): the four
  // powers from the start, the focus and tilt-shift geometry from init.
  std::shared_ptr<BlurParams> params;
  // The parameters as of the last recorded step.
  BlurParams lastParams;
  std::shared_ptr<Notifier<OptBlurMode>> blurModeNt = std::make_shared<Notifier<OptBlurMode>>(OptBlurMode::classic);
  std::shared_ptr<Notifier<OptBlurMaskMode>> blurMaskModeNt =
      std::make_shared<Notifier<OptBlurMaskMode>>(OptBlurMaskMode::all);
  // Raised by one after every undo or redo of the operation's steps.
  std::shared_ptr<Notifier<int>> refreshNt = std::make_shared<Notifier<int>>(0);
  // Which mask the canvas gestures edit.
  OptBlurOptMode optMode = OptBlurOptMode::none;
  FocusOptTarget focusTarget = FocusOptTarget::all;
  TiltShiftOptTarget tiltShiftTarget = TiltShiftOptTarget::all;
  // The layer's image, taken once by init.
  QImage srcImage;
  // The mosaic shader; none until loaded, and the mosaic shows the layer unchanged until then.
  std::shared_ptr<PixelateAvgShader> shader;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  // The mask is edited from the blur's own mode, not from the canvas bar's switch.
  bool offersMaskEdit() const override { return false; }
  // The focus circle or the band while it is edited, over the veil.
  // paintToCanvas draws the source too, from the operation's own copy.
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override {
    paintPicture(canvas, boardSize, drawOpt);
  }
  void paintEnd(CanvasPlus& canvas) override;
  // Draws the blurred layer with its mask on a canvas in layer space: the focus and tilt-shift masks here, the
  // painted mask by the callback when given, else by the mask editor.
  void paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack = {}) override;
  // The blurred layer at its own pixel size, rendered on the kesta worker.
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  // From the bottom panel. Another kind is one "Blur" step; another mask one "Set mode" step, and choosing the
  // current mask again re-enters its editing.
  void onBlurModeChange(OptBlurMode mode);
  void onBlurMaskModeChange(OptBlurMaskMode mode);
  void setBlurOptMode(OptBlurOptMode mode);
  // Records one "Adjust" step when a parameter differs from lastParams.
  void checkAndAddUnredo();
  // The shader's cell count from mosaicPower: 128 at power 0, 10 at power 1.
  void setMosaicPower();
  void initMaskEdit();
  QCoro::Task<void> loadShader();

  bool onTap(const TapEvent& event) override;
  bool onDoubleTap(const TapEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

  // The picture the live view draws, for a copy of the layer that fits `bounds`: cached, the blur rebuilt only
  // when the copy, the kind or its parameters change, the mask composite only when the mask changes too.
  const QImage& previewImage(QSize bounds);
  // The size of the live view's copy for a painter that maps a layer pixel to `deviceScale` device pixels.
  QSize previewBounds(double deviceScale) const;

 private:
  void onTapFocus(const TapEvent& event);
  void onTapTiltShift(const TapEvent& event);
  void onMoveUpdateFocus(const MoveEvent& event);
  void onScaleFocus(double f);
  void onScaleTiltShift(double f);
  void paintIndicator(CanvasPlus& canvas, const QRectF& rect);
  // Sets the mask and enters its editing, without a step.
  void applyBlurMaskMode(OptBlurMaskMode mode);
  void setHostMaskEditMode(bool value);
  // An undo or redo action that sets the state back or forth, and does nothing once the operation is gone.

  // The blurred copy of the live view's proxy for a kind.
  const QImage& blurredPreview(const QImage& proxy, OptBlurMode mode);
  // The picture to draw, converted once to the canvas's pixel format.
  const QImage& displayImage(const QImage& picture);

  ImageProxy proxy_;
  ImageProxy halfProxy_;
  BlurKindCache kindCache_;
  QImage enlarged_;
  qint64 enlargedOf_ = 0;
  QImage preview_;
  // What preview_ was composited from: the mask and its geometry, the blurred and the sharp copy.
  std::vector<double> previewKey_;
  qint64 previewBlurred_ = 0;
  qint64 previewSharp_ = 0;
  QImage display_;
  qint64 displayOf_ = 0;
};

// The kind, mask and parameters of one full-size render.
struct BlurJob {
  QImage image;
  QSize size;
  OptBlurMode mode = OptBlurMode::classic;
  OptBlurMaskMode maskMode = OptBlurMaskMode::all;
  BlurParams params;
};
// The blurred picture of a whole layer image at `size` (the image scaled to it first when they differ), with the
// focus or tilt-shift mask; the painted mask is drawn over it by the caller. Any thread.
QImage renderBlurJob(BlurJob& job);
