/*
 * Lets the user place a new rectangle over the current board and hands it to the project as the
 * board's new bounds. boardRect is the working state in pixels of the current board: the base
 * class edits it through frame(), and publishRect passes each published value on to rectNt. init
 * makes it the whole board and only then listens for ratio presets; uninit drops that listener.
 * paintEnd draws the overlay, and apply checks the rectangle and the host before it asks for the
 * resize.
 */
#include "draw_engine/layer_opt/border_resize/board_resize.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/project/project_layer_opt.h"
#include "texts/failure.h"
#include "texts/s.h"

namespace {

constexpr double kFitMargin = 60;
constexpr int kOutsideAlpha = 100;
constexpr int kFadedAlpha = 100;
constexpr QRgb kFrameColor = 0xFFFF9800;

// A canvas narrower than twice the margin gives a negative width: 100 view pixels with a margin of
// 60 leave -20, which fitToRect tests for.
QRectF canvasRect(QSizeF canvasSize, double margin) {
  return QRectF(QPointF(0, 0), canvasSize).adjusted(margin, margin, -margin, -margin);
}

}  // namespace

std::shared_ptr<const LayerOptWidgetData> LayerOptBoardResize::widgetData() {
  static const auto entry = makeLayerOptEntry<LayerOptBoardResize>(IconGlyph::material(QStringLiteral("aspect_ratio")),
                                                                   &S::Resize, LayerOptType::BoardResize);
  return entry;
}

LayerOptBoardResize::LayerOptBoardResize() : LayerOptRectFrame(boardRationList().front(), CorpAdjustFlag::move) {
  setOptWidgetData(widgetData());
}

void LayerOptBoardResize::init(const LayerOptContext& context) {
  LayerOpt::init(context);
  setPaintOtherLayers(true);
  const double W = imgSize().width(), H = imgSize().height();
  boardRect = QRectF(0, 0, W, H);
  // The ratio is set before the listener exists, so this assignment does not run setCropRect on
  // the frame that was just made the whole board.
  rationNt->set(replaceOriginalRation(boardRationList(), W, H));
  lockRation = !rationNt->value()->isFree();
  rectNt.set(boardRect);
  rationListener_ = rationNt->addListener([this] { setCropRect(); });
  fitToRect();
  afterInit();
}

void LayerOptBoardResize::uninit() {
  // The listener captures this, so it is released before the base class takes the operation down.
  rationListener_.reset();
  LayerOpt::uninit();
}

void LayerOptBoardResize::publishRect() { rectNt.set(boardRect); }

// Fits the whole board and not the frame, and leaves the view alone when the canvas has no room
// inside the margins.
void LayerOptBoardResize::fitToRect() {
  const QRectF canvas = canvasRect(canvasSize(), kFitMargin);
  if (boardAffine() && canvas.width() > 0 && canvas.height() > 0) boardAffine()->fitToRect(imgSize(), canvas);
}

// Maps two opposite canvas corners back to the board: an 800x600 canvas at scale 0.5 shows
// 1600x1200 board pixels. normalized puts the edges in order, and without a view transform the
// board itself is the limit.
QRectF LayerOptBoardResize::_limitRect() const {
  if (!boardAffine()) return QRectF(QPointF(0, 0), imgSize());
  const QSizeF canvas = canvasSize();
  const QPointF farCorner(canvas.width(), canvas.height());
  return QRectF(boardAffine()->invTransform(QPointF(0, 0)), boardAffine()->invTransform(farCorner)).normalized();
}

// A 400x200 frame centred on (300, 300) becomes 200x400 about the same point, from (200, 100) to
// (400, 500).
void LayerOptBoardResize::rotateCropRect() {
  const QPointF c = boardRect.center();
  const double w = boardRect.height(), h = boardRect.width();
  boardRect = QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
  publishRect();
  // turned, a long side may reach past the canvas: the view follows the handles
  keepInView({boardRect.topLeft(), boardRect.topRight(), boardRect.bottomRight(), boardRect.bottomLeft()}, kFitMargin);
  repaint();
}

void LayerOptBoardResize::onSizeSave(QSizeF size) {
  if (placeTypedFrame(size, kFitMargin)) repaint();
}

void LayerOptBoardResize::paint(CanvasPlus&, QSizeF, LayerDrawOpt) {}

void LayerOptBoardResize::paintEnd(CanvasPlus& canvas) { drawCropRect(canvas); }

void LayerOptBoardResize::drawCropRect(CanvasPlus& canvas) {
  if (!boardAffine()) return;
  canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = boardAffine()});
  QPainter& p = *canvas.canvas();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath board, kept;
  board.addRect(QRectF(QPointF(0, 0), imgSize()));
  kept.addRect(boardRect);
  // Darkens only the part of the board that would be cut off; where the frame reaches beyond the
  // board, nothing is dimmed.
  p.fillPath(board.subtracted(kept), QColor(0, 0, 0, kOutsideAlpha));

  // The frame in view space, so that its widths are view pixels.
  canvas.setCoordinate(Coordinate::widget);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour = QColor::fromRgba(kFrameColor);
  // The frame is drawn faint while no adjustment is active.
  colour.setAlpha(adjustFlag != CorpAdjustFlag::none ? 255 : kFadedAlpha);
  const QTransform toView = boardAffine()->toQTransform();
  QPen pen(colour, 1, Qt::SolidLine, Qt::RoundCap);
  // The paths are mapped to the view before they are stroked, so the thin grid and the thicker
  // corners keep their widths at any zoom.
  p.strokePath(toView.map(genRectNineGridPath(boardRect)), pen);
  pen.setWidthF(5);
  p.strokePath(toView.map(genRectCornerPath(boardRect, corpRectMinSide(*boardAffine()))), pen);
}

// Tests for finite values first, since rounding NaN or infinity gives no usable number. Sides are
// judged after rounding, so 4096.4 passes and 4096.5 is refused, and the upper bound goes first:
// 5000x10 reports the maximum.
std::optional<tenvo::Failure> LayerOptBoardResize::refusalFor(const QRectF& rect) {
  const double w = rect.width(), h = rect.height();
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(rect.left()) || !std::isfinite(rect.top()))
    return tenvo::Failure(&S::board_not_valid_rect);
  const auto side = [](double v) { return QString::number(std::llround(v)); };
  if (std::llround(w) > kMaxSide || std::llround(h) > kMaxSide)
    return tenvo::Failure(&S::board_side_bound, {S::current().Cannot_exceed, side(kMaxSide), side(kMaxSide)});
  if (std::llround(w) < kMinSide || std::llround(h) < kMinSide)
    return tenvo::Failure(&S::board_side_bound, {S::current().Cannot_be_less_than, side(kMinSide), side(kMinSide)});
  return std::nullopt;
}

QString LayerOptBoardResize::refusalOf(const QRectF& rect) {
  const std::optional<tenvo::Failure> refusal = refusalFor(rect);
  return refusal ? refusal->text() : QString();
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptBoardResize::apply() {
  if (std::optional<tenvo::Failure> refusal = refusalFor(boardRect)) throw *refusal;
  // The project may have moved on to another operation or board since init; the rectangle is in
  // pixels of board_ and would mean nothing on a different one.
  if (!host() || !host()->hosts(*this) || host()->hostedBoard() != board_)
    throw tenvo::Failure(&S::board_no_longer_open);
  // The origin on a whole pixel of the board: the layers' pixels stay on the board's, so a layer that covers
  // the board edge to edge leaves no half-covered line of what lies below. The size stays as it is.
  const QRectF placed(std::round(boardRect.left()), std::round(boardRect.top()), boardRect.width(), boardRect.height());
  // A false return means the project did not take the step, which is reported as a history that is
  // still busy.
  if (!host()->layerOptResizeBoard(placed, S::current().Resize_board)) throw tenvo::Failure(&S::wait_for_unredo);
  // The resize has already happened in the host, so there is no layer to hand back.
  co_return std::shared_ptr<Layer>();
}
