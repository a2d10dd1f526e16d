#include "draw_engine/layer_opt/heal/layer_opt_heal.h"

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/utils/device_layer.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/layer_opt/utils/retouch_utils.h"
#include "kesta/inpaint.h"
#include "texts/s.h"
#include "utils/icon_ids.h"

namespace {

constexpr QRgb kSelectColor = 0xFFF44336;
constexpr QRgb kTintColor = 0xA8F44336;

}  // namespace

QString repairModeName(RepairMode mode) {
  switch (mode) {
    case RepairMode::none:
      return QStringLiteral("none");
    case RepairMode::select:
      return QStringLiteral("select");
    case RepairMode::unSelect:
      return QStringLiteral("unSelect");
    case RepairMode::restore:
      return QStringLiteral("restore");
  }
  return {};
}

const std::shared_ptr<const LayerOptWidgetData>& LayerOptHeal::widgetData() {
  static const auto data = std::make_shared<const LayerOptWidgetData>(
      IconGlyph::iconFont(GlyphFont::kHeal), &S::Heal,
      []() -> std::shared_ptr<LayerOpt> { return std::make_shared<LayerOptHeal>(); }, LayerOptType::Heal);
  return data;
}

LayerOptHeal::LayerOptHeal() { optWidgetData = widgetData(); }

LayerOptHeal::~LayerOptHeal() = default;

void LayerOptHeal::init(std::shared_ptr<Layer> layer, std::function<void()> repaintCallback) {
  LayerOpt::init(std::move(layer), std::move(repaintCallback));
  showMainUnredo = false;
  displayMode = DisplayMode::onlyLayer;
  focusLayerOnInit = true;
  showLayersSwitch = false;
  paintOtherLayers = false;
  srcImg = toPremultipliedRgba(targetlayer->getImage());
  dstImg = srcImg;
  maskOptSet = std::make_unique<MaskOptSet>(unredo);
  afterInit();
}

QPointF LayerOptHeal::toLayer(QPointF viewPoint) const {
  return widgetPointToLayer(viewPoint, *boardAffine, *layerAffine);
}

double LayerOptHeal::brushRadius() const { return brushWidthOf(paintValues->at(PaintDotSelectMode::size)) / 2; }

bool LayerOptHeal::hasSelection() const { return maskOptSet && (maskOptSet->isNotEmpty() || maskOptSet->curOpt); }

bool LayerOptHeal::onMoveStart(const MoveEvent& event) {
  if (repairMode == RepairMode::none || !maskOptSet) return LayerOpt::onMoveStart(event), false;
  const double f = widgetLengthToLayer(1, *boardAffine, *layerAffine);
  brushPos = event.localPos;
  previewOnRight = false;
  const MaskOptType type = toMaskOptType(repairModeName(repairMode));
  auto stroke = std::make_shared<MaskOpt>();
  stroke->type = type;
  stroke->paint = getPaintByParams(*paintValues, QColor::fromRgba(kSelectColor), f, maskOptToBlendMode(type));
  stroke->path.emplace();
  maskOptSet->curOpt = stroke;
  maskOptSet->onMoveStart(toLayer(event.localPos));
  return false;
}

bool LayerOptHeal::onMoveUpdate(const MoveEvent& event) {
  if (repairMode == RepairMode::none || !maskOptSet) return LayerOpt::onMoveUpdate(event);
  if (!maskOptSet->curOpt) return false;
  maskOptSet->onMoveUpdate(toLayer(event.localPos));
  brushPos = event.localPos;
  return true;
}

bool LayerOptHeal::onMoveEnd(const MoveEvent&) {
  if (repairMode == RepairMode::none || !maskOptSet) return true;
  brushPos.reset();
  if (!maskOptSet->curOpt) return true;
  if (repairMode == RepairMode::restore) runRestore();
  maskOptSet->saveCurOpt();
  repaint();
  return true;
}

const QImage& LayerOptHeal::committedSelection(QPainter& layer, const QRect& deviceRect) {
  const auto& opts = maskOptSet->opts();
  const void* last = opts.empty() ? nullptr : opts.back().get();
  if (selectionCache_.isNull() || selectionTransform_ != layer.transform() || selectionRect_ != deviceRect ||
      selectionCount_ != opts.size() || selectionLast_ != last) {
    selectionCache_ = newPremultipliedRgba(deviceRect.width(), deviceRect.height());
    selectionCache_.fill(Qt::transparent);
    QPainter p(&selectionCache_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(layer.transform());
    p.setClipRect(imgRect());
    for (const auto& opt : opts) opt->paintTo(p);
    selectionTransform_ = layer.transform();
    selectionRect_ = deviceRect;
    selectionCount_ = opts.size();
    selectionLast_ = last;
  }
  return selectionCache_;
}

void LayerOptHeal::paintToCanvas(QPainter& canvas) { canvas.drawImage(QPointF(0, 0), dstImg); }

void LayerOptHeal::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt) {
  drawTransBoard(canvas, layerRectToWidget(imgRect(), *boardAffine, *layerAffine));
  canvas.setCoordinate(Coordinate::layer,
                       {.boardAffine = boardAffine, .drawBoardSize = size, .layerAffine = layerAffine});
  if (showSource) {
    // in the operation's own space, where the working image stands
    drawImageAtDeviceScale(*canvas.canvas(), srcProxy_, srcImg, imgRect());
    return;
  }
  previewPainter = [this](CanvasPlus& c) {
    QPainter& p = *c.canvas();
    drawImageAtDeviceScale(p, dstProxy_, dstImg, imgRect());
    if (hasSelection()) {
      // overlapping strokes tint the same: the selection is one shape, tinted once
      paintInDeviceLayer(p, imgRect(), [this](QPainter& layer, const QRect& rect) {
        const QImage& committed = committedSelection(layer, rect);
        layer.save();
        layer.resetTransform();
        layer.drawImage(QPointF(0, 0), committed);
        layer.restore();
        if (maskOptSet->curOpt) maskOptSet->curOpt->paintTo(layer);
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layer.fillRect(imgRect(), QColor::fromRgba(kTintColor));
      });
    }
    if (repairMode == RepairMode::restore && maskOptSet->curOpt) {
      paintInDeviceLayer(p, imgRect(), [this](QPainter& layer, const QRect&) {
        maskOptSet->curOpt->paintTo(layer, QPainter::CompositionMode_SourceOver);
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawImageAtDeviceScale(layer, srcProxy_, srcImg, imgRect());
      });
    }
  };
  previewPainter(canvas);
}

void LayerOptHeal::paintEnd(CanvasPlus& canvas) {
  if (showSource || !brushPos || !previewPainter) return;
  canvas.setCoordinate(Coordinate::layer,
                       {.boardAffine = boardAffine, .drawBoardSize = boardSize, .layerAffine = layerAffine});
  const double r = brushRadius();
  const QRectF bounds = layerRectToWidget(imgRect(), *boardAffine, *layerAffine);
  previewOnRight = paintPreviewBox(*boardAffine, canvas, Layer::canvasSize, boardSize, *brushPos, *layerAffine, bounds,
                                   previewOnRight, previewPainter, r);
  canvas.setCoordinate(Coordinate::widget);
  drawIndicatorCircle(canvas, *brushPos, r, brushRingColor());
}

std::optional<QRectF> LayerOptHeal::getRepairRect() const {
  if (!maskOptSet || !maskOptSet->curOpt || !maskOptSet->curOpt->path) return std::nullopt;
  const double f = widgetLengthToLayer(1, *boardAffine, *layerAffine);
  return repairRectAround(*maskOptSet->curOpt->path, f * repairSize / 2, imgRect());
}

void LayerOptHeal::runRestore() {
  const auto r = getRepairRect();
  if (!r) return;
  const QImage next = bakeOver(dstImg, *r, [this](QPainter& p) {
    maskOptSet->curOpt->paintTo(p, QPainter::CompositionMode_SourceOver);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.drawImage(QPointF(0, 0), srcImg);
  });
  if (next.cacheKey() == dstImg.cacheKey()) return;
  dstImg = next;
  repaint();
}

QImage LayerOptHeal::genMaskImage(const QRectF& rect) const {
  QImage mask = newPremultipliedRgba(int(std::round(rect.width())), int(std::round(rect.height())));
  mask.fill(Qt::transparent);
  if (maskOptSet) {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-rect.topLeft());
    maskOptSet->paint(p);
  }
  return mask;
}

QCoro::Task<void> LayerOptHeal::runRemove() {
  if (!hasSelection()) co_return;
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  const QImage mask = genMaskImage(QRectF(QPointF(0, 0), imgSize));
  const QImage before = dstImg;
  QImage result;
  try {
    result = co_await imageInpaint(before, mask);
  } catch (...) {
    throw std::runtime_error(S::current().remove_failed.toStdString());
  }
  if (alive.expired()) co_return;
  if (result.isNull() || result.size() != before.size())
    throw std::runtime_error(S::current().remove_failed.toStdString());
  dstImg = toPremultipliedRgba(result);
  maskOptSet->clear();
  repaint();
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptHeal::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer);
  if (!layer) throw std::logic_error("unsupport getImage");
  co_return layer->cloneWithImage(dstImg);
}
