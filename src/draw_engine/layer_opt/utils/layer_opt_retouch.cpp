/*
 * Holds the state and drawing steps of a brushed retouch. initRetouch has to run first: it fills
 * srcImg and dstImg and creates the stroke set that startStroke writes to. A stroke's path is kept
 * in layer coordinates, while the pointer, the brush radius and margins are in view pixels, so
 * they are converted through the board and layer affines. paintToCanvas draws dstImg, and apply
 * puts that same image into a clone of the layer.
 */
#include "draw_engine/layer_opt/utils/layer_opt_retouch.h"

#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/layer_opt/utils/retouch_utils.h"

LayerOptRetouch::LayerOptRetouch(std::shared_ptr<const LayerOptWidgetData> entry, PaintValues brush)
    : paintValues(std::make_shared<PaintValues>(std::move(brush))) {
  setOptWidgetData(std::move(entry));
}

LayerOptRetouch::~LayerOptRetouch() = default;

void LayerOptRetouch::initRetouch(const LayerOptContext& context) {
  LayerOpt::init(context);
  srcImg = toPremultipliedRgba(targetlayer()->getImage());
  // Both share one pixel buffer until dstImg is first written through QImage, which detaches it
  // and leaves srcImg as it was.
  dstImg = srcImg;
  maskOptSet = std::make_unique<MaskOptSet>(unredo());
}

QPointF LayerOptRetouch::toLayer(QPointF viewPoint) const {
  return widgetPointToLayer(viewPoint, *boardAffine(), *layerAffine());
}

double LayerOptRetouch::brushRadius() const { return brushWidthOf(paintValues->at(PaintDotSelectMode::size)) / 2; }

double LayerOptRetouch::layerPerViewPixel() const { return widgetLengthToLayer(1, *boardAffine(), *layerAffine()); }

void LayerOptRetouch::paintToCanvas(QPainter& canvas) { canvas.drawImage(QPointF(0, 0), dstImg); }

QCoro::Task<std::shared_ptr<Layer>> LayerOptRetouch::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  co_return layer->cloneWithImage(dstImg);
}

void LayerOptRetouch::startStroke(MaskOptType type, QColor color, QPainter::CompositionMode mode, QPointF layerPoint) {
  auto stroke = std::make_shared<MaskOpt>();
  stroke->type = type;
  stroke->paint = getPaintByParams(*paintValues, color, layerPerViewPixel(), mode);
  stroke->path.emplace();
  // curOpt must be set before this call, because onMoveStart does nothing without a stroke in
  // progress.
  maskOptSet->curOpt = stroke;
  maskOptSet->onMoveStart(layerPoint);
}

std::optional<QRectF> LayerOptRetouch::strokeRepairRect(double viewMargin) const {
  if (!maskOptSet || !maskOptSet->curOpt || !maskOptSet->curOpt->path) return std::nullopt;
  // The margin is scaled to the path's layer units: 10 view pixels at 0.5 layer pixels per view
  // pixel pad by 5.
  return repairRectAround(*maskOptSet->curOpt->path, viewMargin * layerPerViewPixel(), imgRect());
}

void LayerOptRetouch::paintBoardUnderImage(CanvasPlus& canvas) {
  drawTransBoard(canvas, layerRectToWidget(imgRect(), *boardAffine(), *layerAffine()));
}

void LayerOptRetouch::toLayerSpace(CanvasPlus& canvas, QSizeF drawBoardSize) {
  canvas.setCoordinate(Coordinate::layer,
                       {.boardAffine = boardAffine(), .drawBoardSize = drawBoardSize, .layerAffine = layerAffine()});
}

void LayerOptRetouch::paintBrushPreview(CanvasPlus& canvas, const std::function<void(CanvasPlus&)>& content,
                                        bool drawCircle) {
  toLayerSpace(canvas, boardSize());
  const QRectF bounds = layerRectToWidget(imgRect(), *boardAffine(), *layerAffine());
  // brushPos is dereferenced here, so it must hold a value, as it does while a stroke runs. The
  // returned side is stored and passed in again next time, which keeps the box from jumping
  // between sides.
  previewOnRight = paintPreviewBox(*boardAffine(), canvas, canvasSize(), boardSize(), *brushPos, *layerAffine(), bounds,
                                   previewOnRight, content, brushRadius(), drawCircle);
  canvas.setCoordinate(Coordinate::widget);
}
