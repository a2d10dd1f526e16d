#pragma once
// The cut-out: a mask over an image layer edited in steps (erase and recover strokes, inversion, automatic
// background removal, merged shapes), an optional edge refinement, and apply, which trims the layer to what the
// mask keeps. The same object is the mask editor of adjust, filters and blur. UI thread only (the removal, the
// refinement and the search of the kept area run on the kesta worker while this awaits them).

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "utils/notifier.h"

class ShapeOpt;

// Declaration order is fixed.
enum class PaintMode { none, erase, recover };

class LayerOptCutout : public LayerOptMaskEditor {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptCutout();
  ~LayerOptCutout() override;

  std::shared_ptr<Notifier<bool>> eraseNt = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<Notifier<bool>> recoverNt = std::make_shared<Notifier<bool>>(false);
  // The removal's result at the model's size, kept for the rest of the operation.
  std::optional<QImage> autoCutoutImage;
  std::optional<QPointF> brushPos;
  bool previewOnRight = false;
  // The edge-refined cut-out; while present it is drawn in place of mask and image.
  std::optional<QImage> enhancedImage;
  std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt =
      std::make_shared<Notifier<std::shared_ptr<ShapeOpt>>>(nullptr);
  std::shared_ptr<PaintParams<PaintMode>> paintParams;

  // The worker jobs the operation awaits: the removal (image, post-mapping, reversed) and the foreground
  // estimation (image, alpha); tests put failing ones in their place.
  std::function<QCoro::Task<QImage>(QImage, bool, bool)> backgroundRemove;
  std::function<QCoro::Task<QImage>(QImage, QImage)> foregroundEstimate;

  MaskOptSet& maskOptSet() { return *maskOptSet_; }
  bool sourceHeld() const { return showSource(); }

  // Own history on the project's undo flags.
  void init(const LayerOptContext& context) override;
  // As a mask editor: the host's repaint and history (a new own history when none is given).
  void init(const LayerOptContext& context, std::shared_ptr<UnredoManager> history) override;
  // In place; the editor's own Source button, as a mask editor shows its host's.
  LayerOptFlags displayFlags() const override {
    LayerOptFlags flags = kInPlaceFlags;
    flags.showSourceButton = !isMaskEdit;
    return flags;
  }
  void uninit() override;

  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  // Shape outline, brush preview box and brush ring.
  void paintEnd(CanvasPlus& canvas) override;
  // The layer trimmed to what the mask keeps, placed where those pixels were; throws with a message for the user
  // when nothing is kept.
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  // Draws the cut-out on a canvas in layer space, compositing only what the canvas shows, at its resolution.
  // onlyMask draws the mask's coverage in black instead of the image through it.
  void paintToCanvas(QPainter& canvas, bool onlyMask = false) override;
  // The cut-out at the layer's pixel size.
  QImage renderImage();

  // Runs the removal once per operation (with the loading dialog), then adds an auto step unless the last step is
  // one. A failure shows the error form and changes nothing.
  QCoro::Task<void> onAutoCutout();
  void addReverse();
  // erase or recover: selects that brush, or deselects it when it is the current one.
  void setPatintMode(PaintMode mode);
  // Computes the refined image under its loading dialog; a failure shows the error form and leaves no image.
  QCoro::Task<void> edgeEnhance();
  // The panel's refinement switch. From on to off the mask cannot be edited: the refined picture is made from it
  // once, so brushes, taps and the mask's buttons change nothing and the operation's history is held.
  void onEdgeEnhance(bool on);
  bool isRefining() const { return refining_; }
  // The panel's shape page.
  void onShapeStart();
  void onShapeDone();

  // Layer units per view pixel at the current view.
  double brushFactor() const;
  // The brush ring's radius in view pixels.
  double brushRadius() const;

  bool onTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

 private:
  struct Frame;
  bool shapeSelected() const;
  void startOwnHistory();
  QPointF toLayer(QPointF view) const;
  std::shared_ptr<MaskOpt> newBrushStep() const;
  // The committed coverage of a device patch, cached for the last two views (the canvas and the preview box).
  const QImage& committedCoverage(const QTransform& toDevice, const QRect& patch, QImage::Format format);
  // A source image drawn through the view into a device patch, cached likewise.
  const QImage& viewOf(const QImage& source, bool refined, const QTransform& toDevice, const QRect& patch,
                       QImage::Format format);

  std::unique_ptr<MaskOptSet> maskOptSet_;
  bool left_ = false;
  bool autoRunning_ = false;
  bool refining_ = false;
  std::unique_ptr<Frame> frame_;
};
