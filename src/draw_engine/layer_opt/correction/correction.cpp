/*
 * Turns drags on an image layer into marks and a press of Correction into a transform. The marks
 * are kept in source space and shown through ownLayerAffine_, the product of the target's
 * transform and correctionAffine, so refreshLayerAffine has to follow every change of
 * correctionAffine. onMoveStart chooses what a drag moves, onMoveUpdate moves it and onMoveEnd
 * settles it, with curOptPoint carrying the choice between them. onCorrection works on a copy and
 * stores it once the result proves drawable. apply renders with correctionAffine alone, leaving
 * out the target's own transform.
 */
#include "draw_engine/layer_opt/correction/correction.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/value_step_command.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/correction/utils.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/points_opt.h"
#include "draw_engine/unredo_manager.h"
#include "texts/s.h"

namespace {

// Both colours are ARGB with alpha 0xA0, 160 of 255, so the picture shows through the marks.
constexpr QRgb kLevelColor = 0xA0FFFFFF;
constexpr QRgb kLineColor = 0xA0946AFF;
// In view pixels: the pen's width and also the radius of the end dots, which are thus 12 across.
constexpr double kMarkWidth = 6;
constexpr double kMagnifierRadius = 32;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Every undo or redo removes the drawn marks.
QCoro::Task<void> clearMarksBefore(std::weak_ptr<LayerOpt> alive, LayerOptCorrection* op) {
  // The raw pointer alone could dangle if the history calls back late, so op is touched only after
  // the weak pointer has locked.
  if (!alive.lock()) co_return;
  op->clearMarks();
}

}  // namespace

const std::shared_ptr<const LayerOptWidgetData>& LayerOptCorrection::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptCorrection>(IconNames::correction, &S::correction, LayerOptType::Correction);
  return data;
}

LayerOptCorrection::LayerOptCorrection() : LayerOptOnImage(widgetData()) {}

void LayerOptCorrection::init(const LayerOptContext& context) {
  image_ = initOnImage(context);
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  unredo()->setBeforeCallback([this, alive](const OptRecord&) { return clearMarksBefore(alive, this); });
  refreshLayerAffine();
  // The address is handed over once; refreshLayerAffine changes the matrix in place, so later
  // corrections need no second call.
  setLayerAffine(&ownLayerAffine_);
  afterInit();
}

void LayerOptCorrection::refreshLayerAffine() {
  // A source point passes through the correction first and the layer's own transform second, so
  // the correction stays in the layer's pixels wherever the layer lies on the board.
  ownLayerAffine_.setMatrix(AffineTransform::multiply(targetlayer()->affine().matrix(), correctionAffine.matrix()));
}

QPointF LayerOptCorrection::sourceToView(QPointF p) const {
  return layerPointToWidget(p, *boardAffine(), ownLayerAffine_);
}

QPointF LayerOptCorrection::viewToSource(QPointF p) const {
  return widgetPointToLayer(p, *boardAffine(), ownLayerAffine_);
}

// The repaint is left to the caller. previewPoint goes too, or paintEnd would go on magnifying a
// mark that no longer exists.
void LayerOptCorrection::clearMarks() {
  optPoints.clear();
  quadrilateral.clear();
  curOptPoint = OptPoint::none;
  previewPoint.reset();
}

void LayerOptCorrection::restoreCorrection(const AffineTransform& value) {
  correctionAffine.copyFrom(value);
  refreshLayerAffine();
  clearMarks();
  repaint();
}

void LayerOptCorrection::onModeChange(CorrectionMode mode) {
  // The marks go first, so a listener told of the new mode does not find the old mode's marks.
  clearMarks();
  correctionMode.set(mode);
  repaint();
}

void LayerOptCorrection::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = boardAffine(), .clip = drawOpt.clip, .drawBoardSize = size, .layerAffine = layerAffine()});
  // Copied by value, because paintLayerFunc outlives this call and drawOpt does not.
  const bool decoration = drawOpt.decoration;
  paintLayerFunc = [this, decoration](CanvasPlus& c) {
    paintToCanvas(*c.canvas());
    if (!decoration) return;
    if (correctionMode.value() == CorrectionMode::rotate) {
      paintRotateOpt(c, *boardAffine());
    } else if (optPoints.contains(OptPoint::rectInitStart)) {
      c.setCoordinate(Coordinate::widget);
      quadrilateral.paintToCanvas(*c.canvas(), [this](QPointF p) { return sourceToView(p); });
    }
  };
  paintLayerFunc(canvas);
}

void LayerOptCorrection::paintToCanvas(QPainter& canvas) {
  if (auto* layer = dynamic_cast<LayerImage*>(targetlayer().get())) paintImagePreview(canvas, *layer);
}

void LayerOptCorrection::paintRotateOpt(CanvasPlus& canvas, const AffineTransform& board) {
  const auto s = optPoints.find(OptPoint::angleStart);
  const auto e = optPoints.find(OptPoint::angleEnd);
  if (s == optPoints.end() || e == optPoints.end()) return;
  canvas.setCoordinate(Coordinate::widget);
  drawAngle(*canvas.canvas(), layerPointToWidget(s->second, board, ownLayerAffine_),
            layerPointToWidget(e->second, board, ownLayerAffine_));
}

void LayerOptCorrection::drawAngle(QPainter& canvas, QPointF s, QPointF e) {
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(kLevelColor), kMarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  canvas.setPen(pen);
  // Drawn first, so the line and its dots lie over it. For s (0, 0) and e (100, 30) the level runs
  // to (100, 0).
  canvas.drawLine(s, getRotateBasePoint(s, e));
  const QColor accent = QColor::fromRgba(kLineColor);
  QPainterPath dots;
  dots.addEllipse(s, kMarkWidth, kMarkWidth);
  dots.addEllipse(e, kMarkWidth, kMarkWidth);
  canvas.fillPath(dots, accent);
  pen.setColor(accent);
  // QPainter holds its own copy of the pen, so the changed colour has to be set again.
  canvas.setPen(pen);
  canvas.drawLine(s, e);
  canvas.restore();
}

void LayerOptCorrection::paintEnd(CanvasPlus& canvas) {
  if (!previewPoint || !paintLayerFunc) return;
  canvas.setCoordinate(Coordinate::layer, {.boardAffine = boardAffine(), .layerAffine = layerAffine()});
  // The corrected picture's own bounds, so that the checkerboard lies under what the box shows.
  const QRectF bounds = layerRectToWidget(imgRect(), *boardAffine(), ownLayerAffine_);
  previewAtRight = paintPreviewBox(*boardAffine(), canvas, canvasSize(), boardSize(), *previewPoint, ownLayerAffine_,
                                   bounds, previewAtRight, paintLayerFunc, kMagnifierRadius, false);
}

LayerOptCorrection::OptPoint LayerOptCorrection::_findCurOptPoint(QPointF position) const {
  const auto s = optPoints.find(OptPoint::angleStart);
  const auto e = optPoints.find(OptPoint::angleEnd);
  if (s == optPoints.end() || e == optPoints.end()) return OptPoint::none;
  // The ends are tested before the line, since a position close to an end is close to the line as
  // well. With both ends in reach, angleStart wins.
  const QPointF sv = sourceToView(s->second), ev = sourceToView(e->second);
  if (distance(position, sv) < kHandleHitWidth) return OptPoint::angleStart;
  if (distance(position, ev) < kHandleHitWidth) return OptPoint::angleEnd;
  if (isDistanceLessThanWidth(position, sv, ev)) return OptPoint::angleLine;
  return OptPoint::none;
}

CorrectionResult LayerOptCorrection::onCorrection() {
  if (!unredo() || unredo()->isBusy()) return CorrectionResult::nothing;
  const AffineTransform old = correctionAffine;
  AffineTransform next = correctionAffine;
  if (optPoints.contains(OptPoint::angleStart) && optPoints.contains(OptPoint::angleEnd)) {
    // Measured in view space, where level means level on the screen. Ends seen at (0, 0) and (100,
    // 100) give 0 - pi/4, a counter-clockwise turn of 45 degrees.
    const double angle = calculateRotationAngle(sourceToView(optPoints[OptPoint::angleStart]),
                                                sourceToView(optPoints[OptPoint::angleEnd]));
    const QSizeF size = imgSize();
    if (!next.rotation(angle, QRectF(QPointF(0, 0), size), QPointF(size.width() / 2, size.height() / 2)))
      return CorrectionResult::refused;
  } else if (correctionMode.value() == CorrectionMode::rect) {
    // onMoveEnd sets rectAdjust once the drawn shape has passed its check, so a rectangle still
    // being drawn is not corrected.
    if (curOptPoint != OptPoint::rectAdjust) return CorrectionResult::nothing;
    std::array<QPointF, 4> view;
    // The corners go to view space, are squared there and come back as source points. The target
    // rectangle is therefore upright on the screen, even for a layer that is itself turned.
    for (size_t i = 0; i < 4; ++i) view[i] = sourceToView(quadrilateral.pts[i]);
    const std::array<QPointF, 4> target = calcSrcRectPts(view);
    Quadrilateral::Points source;
    for (size_t i = 0; i < 4; ++i) source[i] = viewToSource(target[i]);
    const auto m = quadrilateral.getTransform(true, source);
    if (!m || !next.rightMulMatrix(*m)) return CorrectionResult::refused;
  } else {
    return CorrectionResult::nothing;
  }
  // The whole image is tested, not just the marked part. As next is still a copy, a refusal leaves
  // the correction, the marks and the history as they were.
  if (!canDrawRect(next.matrix(), imgRect())) return CorrectionResult::refused;

  correctionAffine.copyFrom(next);
  refreshLayerAffine();
  // The step keeps both whole transforms, so undo and redo set a value through restoreCorrection
  // and no matrix has to be inverted.
  unredo()->add(std::make_shared<ValueStepCommand<AffineTransform>>(
      S::current().correction, old, next,
      whileAlive<AffineTransform>(weak_from_this(), [this](const AffineTransform& v) { restoreCorrection(v); })));
  // The marks stay. Being in source space, they move along with the corrected picture.
  repaint();
  return CorrectionResult::corrected;
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptCorrection::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  auto render = renderTrimmed(image_, correctionAffine.matrix());
  TrimmedPicture picture = co_await std::move(render);
  std::shared_ptr<LayerImage> result = layer->cloneWithImage(std::move(picture.image));
  // Keeps the layer's resolution and place: the offset is in the layer's own space.
  result->translate(picture.topLeft);
  co_return result;
}

bool LayerOptCorrection::onMoveStart(const MoveEvent& event) {
  const QPointF pos = event.localPos;
  switch (correctionMode.value()) {
    case CorrectionMode::none:
      LayerOpt::onMoveStart(event);
      return false;
    case CorrectionMode::rotate:
      // The first drag puts both ends under the pointer and then pulls angleEnd away. Later drags
      // pick up a part of the existing line instead of drawing another.
      if (!optPoints.contains(OptPoint::angleStart)) {
        const QPointF p = viewToSource(pos);
        optPoints[OptPoint::angleStart] = p;
        optPoints[OptPoint::angleEnd] = p;
        curOptPoint = OptPoint::angleEnd;
      } else {
        curOptPoint = _findCurOptPoint(pos);
      }
      break;
    case CorrectionMode::rect:
      // A drawing drag that got no end starts over here.
      if (curOptPoint == OptPoint::none || curOptPoint == OptPoint::rectInitStart) {
        quadrilateral.clear();
        optPoints[OptPoint::rectInitStart] = viewToSource(pos);
        curOptPoint = OptPoint::rectInitStart;
      } else if (curOptPoint == OptPoint::rectAdjust) {
        if (quadrilateral.updateAdjustOpt(pos, [this](QPointF p) { return sourceToView(p); }) ==
            MouseAdjustOpt::outArea) {
          LayerOpt::onMoveStart(event);
          return false;
        }
      }
      break;
  }
  // Only rotate mode gets here with none, when the drag began away from the existing line; the
  // base class then takes the drag.
  if (curOptPoint != OptPoint::none) return true;
  LayerOpt::onMoveStart(event);
  return false;
}

bool LayerOptCorrection::onMoveUpdate(const MoveEvent& event) {
  // Outside the quadrilateral curOptPoint stays rectAdjust, so that the shape survives a pan.
  // adjustOpt has to be asked as well to tell such a drag from one on a handle.
  const bool marks = curOptPoint != OptPoint::none &&
                     !(curOptPoint == OptPoint::rectAdjust && quadrilateral.adjustOpt == MouseAdjustOpt::outArea);
  if (!marks) {
    LayerOpt::onMoveUpdate(event);
    return true;
  }
  const QPointF pos = event.localPos, delta = event.localDelta;
  // Set here and not at the start of the drag, so a press without movement brings up no magnifier.
  previewPoint = pos;
  // The delta is converted at the point it moves: under perspective, one step in the view covers
  // different source distances at different places.
  auto moved = [&](QPointF p) { return addWidgetDeltaToLayerPoint(p, delta, *boardAffine(), ownLayerAffine_); };
  switch (curOptPoint) {
    case OptPoint::rectAdjust:
      quadrilateral.onMoveUpdate({.ptHandle = moved});
      break;
    case OptPoint::rectInitStart: {
      std::vector<QPointF> box(4);
      // The pointer may lie on any side of the start: from (50, 80) to (20, 10) the box spans x 20
      // to 50 and y 10 to 80.
      calculateBoundingRect({pos, sourceToView(optPoints[OptPoint::rectInitStart])}, box);
      for (size_t i = 0; i < 4; ++i) quadrilateral.pts[i] = viewToSource(box[i]);
      break;
    }
    case OptPoint::angleLine:
      optPoints[OptPoint::angleStart] = moved(optPoints[OptPoint::angleStart]);
      optPoints[OptPoint::angleEnd] = moved(optPoints[OptPoint::angleEnd]);
      break;
    case OptPoint::angleStart:
    case OptPoint::angleEnd:
      optPoints[curOptPoint] = moved(optPoints[curOptPoint]);
      break;
    case OptPoint::none:
      break;
  }
  return true;
}

bool LayerOptCorrection::onMoveEnd(const MoveEvent& event) {
  previewPoint.reset();
  if (curOptPoint == OptPoint::rectInitStart) {
    const QPointF end = viewToSource(event.localPos);
    const auto start = optPoints.find(OptPoint::rectInitStart);
    // A rectangle without size can't be adjusted: the next drag draws a new one.
    if (start == optPoints.end() || end == start->second || !Quadrilateral::isRegularFrame(quadrilateral.pts)) {
      clearMarks();
    } else {
      curOptPoint = OptPoint::rectAdjust;
    }
  }
  return true;
}
