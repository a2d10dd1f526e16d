/*
 * Handles the gestures on a frame that a derived operation owns and exposes through frame(). A tap
 * switches adjustFlag between move and none; while it is not none, a drag start narrows it to the
 * grabbed edges, and drags, pinches and wheel steps reshape the frame. With none, updates go to
 * the LayerOpt handlers instead. Changes to the frame are followed by publishRect, which the
 * derived class uses to announce them.
 */
#include "draw_engine/layer_opt/corp/rect_frame_opt.h"

#include <cmath>

#include "draw_engine/layer_opt/corp/corp_utils.h"

namespace {

// Shrinking uses the inverse, so one step in and one step out cancel unless a limit cuts in.
constexpr double kWheelFactor = 1.1;

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

LayerOptRectFrame::LayerOptRectFrame(SizeRationPtr firstRation, int firstFlag)
    : rationNt(std::make_shared<Notifier<SizeRationPtr>>(std::move(firstRation))), adjustFlag(firstFlag) {}

void LayerOptRectFrame::setCropRect() {
  const SizeRationPtr ration = rationNt->value();
  if (!ration) return;
  // A free preset releases the lock and leaves the frame as it is; a fixed one refits it to the
  // whole picture, discarding its former position.
  lockRation = !ration->isFree();
  if (lockRation) {
    frame() = calcFitRatioRect(imgSize(), ration->ratio());
    publishRect();
  }
  repaint();
}

bool LayerOptRectFrame::placeTypedFrame(QSizeF size, double margin) {
  if (!boardAffine() || !finitePositive(size.width()) || !finitePositive(size.height())) return false;
  QRectF& rect = frame();
  // Read before the assignment, since rect refers to the live frame and would lose its old centre.
  const QPointF c = rect.center();
  rect = QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
  const QRectF canvas = QRectF(QPointF(0, 0), canvasSize()).adjusted(margin, margin, -margin, -margin);
  // The fit knows just the size, as if the frame began at the origin; the translation then brings
  // its real corner there. If the margins use up the canvas, the view stays and the typed size
  // still counts.
  if (canvas.width() > 0 && canvas.height() > 0 && boardAffine()->fitToRect(rect.size(), canvas))
    boardAffine()->translate(-rect.topLeft());
  publishRect();
  return true;
}

bool LayerOptRectFrame::onTap(const TapEvent& event) {
  if (!boardAffine()) return false;
  const QPointF p = boardAffine()->invTransform(event.localPos);
  adjustFlag = calcCorpRectTapFlag(frame(), p, corpRectMinSide(*boardAffine()));
  return true;
}

bool LayerOptRectFrame::onMoveStart(const MoveEvent& event) {
  LayerOpt::onMoveStart(event);
  if (adjustFlag == CorpAdjustFlag::none || !boardAffine()) return false;
  const QPointF p = boardAffine()->invTransform(event.localPos);
  // Decided once per drag, so the same edges stay grabbed even when the pointer leaves their zone.
  adjustFlag = calcCorpRectAdjustFlag(frame(), p, corpRectMinSide(*boardAffine()));
  return true;
}

bool LayerOptRectFrame::onMoveUpdate(const MoveEvent& event) {
  if (adjustFlag == CorpAdjustFlag::none || !boardAffine()) return LayerOpt::onMoveUpdate(event);
  // Without an earlier position the delta is zero, so the frame does not jump.
  const QPointF last = lastPosLayer.value_or(event.localPos);
  // Subtracting two converted points cancels the view's offset and leaves the distance in board
  // units.
  const QPointF delta = boardAffine()->invTransform(event.localPos) - boardAffine()->invTransform(last);
  frame() = rejustRectByMoveEv(*boardAffine(), frame(), adjustFlag, delta, lockRation, dragLimit());
  publishRect();
  lastPosLayer = event.localPos;
  return true;
}

bool LayerOptRectFrame::onScaleUpdate(const ScaleEvent& event) {
  if (adjustFlag == CorpAdjustFlag::none || !boardAffine()) return LayerOpt::onScaleUpdate(event);
  const double last = lastScaleValue.value_or(1.0);
  if (finitePositive(last) && finitePositive(event.scale)) {
    // event.scale is measured from the start of the pinch, so the step is its quotient with the
    // last value: going from 1.2 to 1.5 scales by 1.25.
    frame() = scaleCropRect(*boardAffine(), frame(), event.scale / last, imgSize());
    publishRect();
    lastScaleValue = event.scale;
  }
  lastFocusPoint = event.focalPoint;
  return true;
}

bool LayerOptRectFrame::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (adjustFlag == CorpAdjustFlag::none || !boardAffine()) return LayerOpt::onWheelScrollEvent(event);
  // A positive or zero vertical delta shrinks the frame, a negative one enlarges it.
  const double k = event.scrollDelta.y() >= 0 ? 1 / kWheelFactor : kWheelFactor;
  frame() = scaleCropRect(*boardAffine(), frame(), k, imgSize());
  publishRect();
  return true;
}
