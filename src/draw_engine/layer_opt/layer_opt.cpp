/*
 * Binds an operation to its layer and board and turns gestures into changes of the view it is seen
 * through. init must come first and points the view at the board's own transform; afterInit keeps
 * that or switches to a private pair fitted to the canvas. Panning, zooming and refitting all go
 * through the boardAffine_ pointer, so depending on the display mode they move either the
 * document's view or only the operation's. leave cuts the ties to the host.
 */
#include "draw_engine/layer_opt/layer_opt.h"

#include <QPolygonF>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/layer_opt_views.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/unredo_manager.h"
#include "texts/s.h"

// An empty std::function throws when called, so repaint_ holds a callable from the start.
LayerOpt::LayerOpt() : repaint_([] {}) {}

LayerOpt::~LayerOpt() = default;

void LayerOpt::init(const LayerOptContext& context) {
  if (!context.layer) throw std::logic_error("a layer operation needs a target layer");
  auto board = context.layer->board();
  if (!board) throw std::logic_error("a layer operation needs a board");
  if (entered_) throw std::logic_error("a layer operation is entered only once");
  // Set only after the checks above, so an init that fails on them can be tried again.
  entered_ = true;
  host_ = context.host;
  undoFlags_ = context.undoFlags;
  targetlayer_ = context.layer;
  board_ = std::move(board);
  repaint_ = context.repaint ? context.repaint : [] {};
  boardAffine_ = &board_->viewAffine();
  layerAffine_ = &targetlayer_->affine();
  imgSize_ = targetlayer_->size();
  // This uses up the single store, so a subclass that needs another rectangle has to override
  // setImgRect.
  setImgRect(QRectF(QPointF(0, 0), imgSize_));
  boardSize_ = board_->size();
}

const std::shared_ptr<UnredoManager>& LayerOpt::makeOwnHistory() {
  if (!undoFlags_.undoAble || !undoFlags_.redoAble) throw std::logic_error("no project hosts the operation");
  unredo_ = std::make_shared<UnredoManager>(undoFlags_.undoAble, undoFlags_.redoAble);
  return unredo_;
}

QSizeF LayerOpt::canvasSize() const { return host_ ? host_->hostedCanvasSize() : QSizeF(); }

bool LayerOpt::keepInView(const std::vector<QPointF>& boardPoints, double margin) {
  const QSizeF canvas = canvasSize();
  // Without a host the canvas is empty, so the view stays as it is. The same goes for a canvas
  // that the margins would fill.
  if (!boardAffine_ || boardPoints.empty() || !(canvas.width() > 2 * margin) || !(canvas.height() > 2 * margin))
    return false;
  // On a 400 × 300 canvas, points within 8..392 by 8..292 are in reach.
  const QRectF reach = QRectF(QPointF(0, 0), canvas).adjusted(kHandleReach, kHandleReach, -kHandleReach, -kHandleReach);
  QPolygonF frame;
  bool inside = true;
  for (const QPointF& p : boardPoints) {
    frame << p;
    inside = inside && reach.contains(boardAffine_->transform(p));
  }
  if (inside) return false;
  const QRectF bound = frame.boundingRect();
  // Points that all coincide have no extent to fit.
  if (!(bound.width() > 0) && !(bound.height() > 0)) return false;
  const QRectF room = QRectF(QPointF(0, 0), canvas).adjusted(margin, margin, -margin, -margin);
  // a frame flat along one axis is fitted along the other
  const QSizeF size(std::max(bound.width(), 1e-6), std::max(bound.height(), 1e-6));
  if (!boardAffine_->fitToRect(size, room)) return false;
  // The fit is given a size without a position, so the bounds' top-left corner still has to be
  // brought to the origin.
  boardAffine_->translate(-bound.topLeft());
  return true;
}

void LayerOpt::afterInit() {
  if (!board_) throw std::logic_error("afterInit before init");
  if (displayMode() != DisplayMode::onlyLayer) {
    boardAffine_ = &board_->viewAffine();
    return;
  }
  ownLayerAffine_ = AffineTransform();
  ownBoardAffine_ = AffineTransform();
  ownBoardAffine_.fitToRect(imgSize_, QRectF(QPointF(0, 0), canvasSize()).adjusted(12, 12, -12, -12));
  // Both pointers now refer to members of this object, which is one reason it must not be copied.
  layerAffine_ = &ownLayerAffine_;
  boardAffine_ = &ownBoardAffine_;
}

void LayerOpt::leave() {
  // Cleared before uninit, so an override of uninit already sees a null host and an empty canvas
  // size.
  host_ = nullptr;
  uninit();
}

void LayerOpt::uninit() {
  repaint_ = [] {};
  if (maskEditor_) maskEditor_->leave();
}

void LayerOpt::paintEnd(CanvasPlus&) {}

ViewPtr LayerOpt::bottomOpt() { return layerOptView(&LayerOptViews::bottomOpt, *this); }

ViewPtr LayerOpt::bottomWidget() { return layerOptView(&LayerOptViews::bottomWidget, *this); }

ViewPtr LayerOpt::headerWidget() { return layerOptView(&LayerOptViews::headerWidget, *this); }

ViewPtr LayerOpt::canvasBottomMidWidget() { return layerOptView(&LayerOptViews::canvasBottomMidWidget, *this); }

void LayerOpt::setImgRect(const QRectF& rect) {
  if (imgRectSet_) throw std::logic_error("a layer operation is entered only once");
  imgRectSet_ = true;
  imgRect_ = rect;
}

void LayerOpt::paintThrough(CanvasPlus& canvas, AffineTransform board, QSizeF size, LayerDrawOpt drawOpt) {
  // paint reads the view through boardAffine_: point it at the copy for this one call.
  struct Restore {
    // A reference to the pointer itself, so the destructor puts the old transform back even when
    // paint throws.
    AffineTransform*& slot;
    AffineTransform* own;
    ~Restore() { slot = own; }
  } restore{boardAffine_, boardAffine_};
  boardAffine_ = &board;
  paint(canvas, size, drawOpt);
}

bool LayerOpt::onTap(const TapEvent&) { return true; }

bool LayerOpt::onDoubleTap(const TapEvent&) { return false; }

bool LayerOpt::onMoveStart(const MoveEvent& event) {
  lastPosLayer = event.localPos;
  return false;
}

bool LayerOpt::onMoveUpdate(const MoveEvent& event) {
  // Pans by the step since the last event: a move from 10, 10 to 14, 7 shifts the view by 4, −3.
  if (boardAffine_ && lastPosLayer) boardAffine_->leftTranslate(event.localPos - *lastPosLayer);
  lastPosLayer = event.localPos;
  return true;
}

bool LayerOpt::onMoveEnd(const MoveEvent&) { return true; }

bool LayerOpt::onScaleStart(QPointF focalPoint, QPointF, QPointF) {
  lastScaleValue = 1.0;
  lastFocusPoint = focalPoint;
  return false;
}

bool LayerOpt::onScaleUpdate(const ScaleEvent& event) {
  if (!boardAffine_) return true;
  const double last = lastScaleValue.value_or(1.0);
  if (last != 0 && std::isfinite(event.scale) && event.scale > 0) {
    // event.scale counts from the start of the pinch, so only the change is applied: 1.2 and then
    // 1.5 give factors 1.2 and 1.25. Unusable scales are skipped and not remembered, which keeps
    // the next division valid.
    const double f = event.scale / last;
    boardAffine_->scale(f, f, {.center = event.focalPoint});
    lastScaleValue = event.scale;
  }
  // Zooming is centred on the current focal point; this then adds the fingers' own movement. With
  // no earlier point the shift is zero.
  boardAffine_->leftTranslate(event.focalPoint - lastFocusPoint.value_or(event.focalPoint));
  lastFocusPoint = event.focalPoint;
  return true;
}

bool LayerOpt::onScaleEnd() { return false; }

bool LayerOpt::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (!boardAffine_) return true;
  // The two factors are reciprocal, so a step back undoes a step at the same pointer position.
  // Only the sign of the scroll counts, not its size.
  const double factor = event.scrollDelta.y() >= 0 ? 1 / 1.1 : 1.1;
  boardAffine_->scale(factor, factor, {.center = event.localPos});
  return true;
}
