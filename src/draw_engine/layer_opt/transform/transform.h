#pragma once
// The transform operation: a free four-corner distort of an image layer's frame, flips and quarter turns, each
// one "Adjust" step of the operation's own history. The layer itself stays untouched until apply, which draws it
// through the new transform at board resolution and trims the picture to its visible pixels.
// UI thread only (apply's render and valid-area detection run as jobs on the kesta worker).

#include <QImage>
#include <memory>

#include "draw_engine/affine_transform.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"
#include "utils/notifier.h"

class QPainter;

// distort shows the frame and lets drags reshape the layer; none lets drags pan the view.
enum class TransformMode { none, distort };

// The action buttons of the panel.
enum class BtnAction { vFlip, hFlip, rotate };

class LayerOptTransform : public LayerOptOnImage {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptTransform();

  // Source points: the layer's pixel rectangle corners; target points: their board positions.
  Quadrilateral quadrilateral;
  // Observable so that the panel's Distort entry follows canvas taps too.
  Notifier<TransformMode> transformMode{TransformMode::distort};
  // The layer transform when the current frame drag started.
  AffineTransform _oldAffine;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  // The frame from the layer's pixel rectangle and the operation's layer transform.
  void _initPerspectivePts();

  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  // The target image at the origin of a canvas in layer space, at a resolution that suits the canvas's scale.
  void paintToCanvas(QPainter& canvas);
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  // The panel's Distort entry.
  void onModeChange(TransformMode mode);
  // The panel's flip and turn buttons: one step each. Ignored while the history runs an undo or redo.
  void onBtnAction(BtnAction action);

  // Sets the operation's layer transform (the history's undo and redo) and repaints.
  void restoreAffine(const AffineTransform& value);

  bool onTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;

 private:
  // Room left around the frame when the view is fitted onto it.
  static constexpr double kViewMargin = 24;
  // Refits the view when a corner of the frame has left the canvas.
  void keepFrameInView();
  // Records one "Adjust" step from `before` to the current layer transform; nothing when they are equal.
  bool addStep(const AffineTransform& before);
  QPointF toView(QPointF boardPoint) const;

  // The operation's layer transform, a copy of the target's; layerAffine points here.
  AffineTransform ownAffine_;
  QImage image_;
  // The running drag moves the frame (not the view).
  bool frameDrag_ = false;
};
