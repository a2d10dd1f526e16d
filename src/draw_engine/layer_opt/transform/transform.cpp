/*
 * Edits an image layer's placement on a private copy of its transform, and draws the result into a
 * new layer on apply. Taps, drags and buttons first rebuild the frame's four points from that
 * copy, then change either the points or the copy itself. Changed points are solved back into a
 * matrix, and a result that cannot draw the layer's rectangle is dropped. A finished change
 * becomes one history step, whose undo and redo come back through restoreAffine. The points are
 * therefore derived data, and the private transform is what lasts between gestures.
 */
#include "draw_engine/layer_opt/transform/transform.h"

#include <QPainter>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/value_step_command.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "draw_engine/unredo_manager.h"
#include "texts/s.h"

const std::shared_ptr<const LayerOptWidgetData>& LayerOptTransform::widgetData() {
  static const auto data = makeLayerOptEntry<LayerOptTransform>(IconGlyph::iconFont(GlyphFont::kDistort), &S::Transform,
                                                                LayerOptType::Transform);
  return data;
}

LayerOptTransform::LayerOptTransform() : LayerOptOnImage(widgetData()) {}

void LayerOptTransform::init(const LayerOptContext& context) {
  image_ = initOnImage(context);
  // A copy: the target layer keeps its transform until apply.
  ownAffine_.copyFrom(targetlayer()->affine());
  // Handed over by address, so later edits of the copy reach painting without another call.
  setLayerAffine(&ownAffine_);
  _initPerspectivePts();
  afterInit();
}

void LayerOptTransform::_initPerspectivePts() {
  quadrilateral.initPtsByImgRect(imgRect(), [this](QPointF p) { return ownAffine_.transform(p); });
}

QPointF LayerOptTransform::toView(QPointF boardPoint) const { return boardAffine()->transform(boardPoint); }

void LayerOptTransform::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = boardAffine(), .clip = drawOpt.clip, .drawBoardSize = size, .layerAffine = layerAffine()});
  paintToCanvas(*canvas.canvas());
  // The border follows the same working transform as the picture. It is left out in pan mode, when
  // the caller wants no decoration, or without a board.
  if (transformMode.value() == TransformMode::distort && drawOpt.decoration && board_)
    printLayerBorder(canvas, *targetlayer(), *board_, true, layerAffine());
}

void LayerOptTransform::paintToCanvas(QPainter& canvas) {
  if (auto* layer = dynamic_cast<LayerImage*>(targetlayer().get())) paintImagePreview(canvas, *layer);
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptTransform::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  // The task takes the image and matrix by value, so edits made while it is suspended do not
  // change the picture being rendered.
  auto render = renderTrimmed(image_, ownAffine_.matrix());
  TrimmedPicture picture = co_await std::move(render);
  std::shared_ptr<LayerImage> result = layer->cloneWithImage(std::move(picture.image));
  // The picture already holds the scale, turn and perspective.
  AffineTransform placed;
  // Only the trimmed picture's offset remains. If the picture's box starts at x = 40 and trimming
  // removes 5 empty columns, the new layer sits at x = 45.
  placed.leftTranslate(picture.topLeft);
  result->setAffine(placed);
  co_return result;
}

void LayerOptTransform::restoreAffine(const AffineTransform& value) {
  ownAffine_.copyFrom(value);
  keepFrameInView();
  repaint();
}

void LayerOptTransform::keepFrameInView() {
  // The points must be rebuilt first, because the view is fitted to them and the transform has
  // just changed.
  _initPerspectivePts();
  keepInView(std::vector<QPointF>(quadrilateral.pts.begin(), quadrilateral.pts.end()), kViewMargin);
}

void LayerOptTransform::onModeChange(TransformMode mode) {
  transformMode.set(mode);
  repaint();
}

bool LayerOptTransform::addStep(const AffineTransform& before) {
  // A drag that ends where it began, or a refused flip, leaves the transforms equal and so makes
  // no step.
  if (before == ownAffine_ || !unredo()) return false;
  return unredo()->add(std::make_shared<ValueStepCommand<AffineTransform>>(
      S::current().Transform, before, ownAffine_,
      whileAlive<AffineTransform>(weak_from_this(), [this](const AffineTransform& v) { restoreAffine(v); })));
}

void LayerOptTransform::onBtnAction(BtnAction action) {
  if (unredo() && unredo()->isBusy()) return;
  _initPerspectivePts();
  const AffineTransform before = ownAffine_;
  switch (action) {
    case BtnAction::vFlip:
    case BtnAction::hFlip: {
      const Quadrilateral::Points frame = quadrilateral.pts;
      // Only the target points are swapped; the source corners stay. A frame (0,0), (4,0), (4,2),
      // (0,2) flipped vertically becomes (0,2), (4,2), (4,0), (0,0), which solves to y' = 2 - y.
      // If no usable matrix comes out, the old points return.
      quadrilateral.pts = action == BtnAction::vFlip ? verticalFlip(frame) : horizontalFlip(frame);
      const auto m = quadrilateral.getTransform();
      if (!m || !ownAffine_.setMatrix(*m)) quadrilateral.pts = frame;
      break;
    }
    case BtnAction::rotate:
      ownAffine_.rotation(std::numbers::pi / 2, imgRect(), quadrilateral.centroid());
      break;
  }
  // Last check for both flips and turns. Going back to the earlier transform here also makes
  // addStep below find no change.
  if (!canDrawRect(ownAffine_.matrix(), imgRect())) ownAffine_.copyFrom(before);
  addStep(before);
  // a quarter turn of a wide layer may carry its corners off the canvas
  keepFrameInView();
  repaint();
}

bool LayerOptTransform::onTap(const TapEvent& event) {
  // The frame the user sees: an undo or redo may have moved it since the last drag.
  _initPerspectivePts();
  const MouseAdjustOpt hit = quadrilateral.updateAdjustOpt(event.localPos, [this](QPointF p) { return toView(p); });
  // A tap on the frame turns distort on and a tap outside it turns distort off; the other two
  // combinations keep the mode.
  if (transformMode.value() == TransformMode::none && hit != MouseAdjustOpt::outArea) {
    transformMode.set(TransformMode::distort);
  } else if (transformMode.value() == TransformMode::distort && hit == MouseAdjustOpt::outArea) {
    transformMode.set(TransformMode::none);
  }
  return true;
}

bool LayerOptTransform::onMoveStart(const MoveEvent& event) {
  frameDrag_ = false;
  if (transformMode.value() == TransformMode::distort && !(unredo() && unredo()->isBusy())) {
    _initPerspectivePts();
    // Saved before the first update, as onMoveEnd records the whole drag as one step from this
    // value.
    _oldAffine = ownAffine_;
    const MouseAdjustOpt hit = quadrilateral.updateAdjustOpt(event.localPos, [this](QPointF p) { return toView(p); });
    if (hit != MouseAdjustOpt::outArea) {
      frameDrag_ = true;
      return false;
    }
  }
  return LayerOpt::onMoveStart(event);
}

bool LayerOptTransform::onMoveUpdate(const MoveEvent& event) {
  if (!frameDrag_) return LayerOpt::onMoveUpdate(event);
  const QPointF pos = event.localPos;
  // Both ends of the movement are mapped back and subtracted, so the view's offset cancels out. At
  // scale 2 and offset 100, a move from 290 to 300 gives 100 - 95 = 5 board units.
  const QPointF delta = boardAffine()->invTransform(pos) - boardAffine()->invTransform(pos - event.localDelta);
  const Quadrilateral::Points frame = quadrilateral.pts;
  if (quadrilateral.onMoveUpdate(delta)) {
    const auto m = quadrilateral.getTransform();
    // setMatrix comes last, so a matrix that canDrawRect refuses is never stored. Restoring the
    // points keeps the frame at its last accepted shape, from which the next movement continues.
    if (!m || !canDrawRect(*m, imgRect()) || !ownAffine_.setMatrix(*m)) quadrilateral.pts = frame;
  }
  return true;
}

bool LayerOptTransform::onMoveEnd(const MoveEvent& event) {
  if (!frameDrag_) return LayerOpt::onMoveEnd(event);
  frameDrag_ = false;
  // The result is inverted: false when a step was recorded, true when nothing was.
  return !addStep(_oldAffine);
}
