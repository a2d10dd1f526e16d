#include "draw_engine/layer_opt/heal/layer_opt_heal.h"

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/device_layer.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/layer_opt/utils/retouch_utils.h"
#include "kesta/inpaint.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "utils/icon_ids.h"

namespace {

constexpr QRgb kSelectColor = 0xFFF44336;
constexpr QRgb kTintColor = 0xA8F44336;

}  // namespace

const std::shared_ptr<const LayerOptWidgetData>& LayerOptHeal::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptHeal>(IconGlyph::iconFont(GlyphFont::kHeal), &S::Heal, LayerOptType::Heal);
  return data;
}

// Only a size.
LayerOptHeal::LayerOptHeal() : LayerOptRetouch(widgetData(), {{PaintDotSelectMode::size, kHealBrushSize}}) {}

LayerOptHeal::~LayerOptHeal() = default;

void LayerOptHeal::init(const LayerOptContext& context) {
  initRetouch(context);
  afterInit();
}

bool LayerOptHeal::hasSelection() const { return maskOptSet && (maskOptSet->isNotEmpty() || maskOptSet->curOpt); }

bool LayerOptHeal::onMoveStart(const MoveEvent& event) {
  if (repairMode == RepairMode::none || !maskOptSet) return LayerOpt::onMoveStart(event), false;
  brushPos = event.localPos;
  previewOnRight = false;
  const MaskOptType type = toMaskOptType(enumName(repairMode));
  startStroke(type, QColor::fromRgba(kSelectColor), maskOptToBlendMode(type), toLayer(event.localPos));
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

void LayerOptHeal::drawCommittedSelection(QPainter& layer, const QRect& layerRect, const QRect& deviceBounds) {
  const auto& opts = maskOptSet->opts();
  if (opts.empty()) return;
  // the canvas's transform to the device: the layer's less the layer's place on the device
  const QTransform world = layer.transform() * QTransform::fromTranslate(layerRect.x(), layerRect.y());
  const QTransform& was = selectionTransform_;
  const bool sameScale = !selectionCache_.isNull() && world.isAffine() && was.isAffine() && world.m11() == was.m11() &&
                         world.m12() == was.m12() && world.m21() == was.m21() && world.m22() == was.m22();
  if (!sameScale || selectionVersion_ != maskOptSet->version()) {
    // the image's visible device pixels, drawn once per change of the selection or of the view's scale or turn
    const QRect cover = world.mapRect(imgRect()).toAlignedRect() & deviceBounds;
    selectionCache_ = newPremultipliedRgba(std::max(1, cover.width()), std::max(1, cover.height()));
    selectionCache_.fill(Qt::transparent);
    QPainter p(&selectionCache_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(world * QTransform::fromTranslate(-cover.x(), -cover.y()));
    p.setClipRect(imgRect());
    for (const auto& opt : opts) opt->paintTo(p);
    selectionTransform_ = world;
    selectionCover_ = cover;
    selectionVersion_ = maskOptSet->version();
  }
  // another view of the same scale and turn (the preview box) is the cached one moved, by whole pixels when it can
  // be
  const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
  const QPointF shift(whole(world.dx() - selectionTransform_.dx()), whole(world.dy() - selectionTransform_.dy()));
  // the part of the layer the selection can reach, in the cached view's device pixels
  const QRectF needed = QRectF(layerRect).translated(-shift) & selectionTransform_.mapRect(imgRect());
  if (needed.isEmpty()) return;
  if (QRectF(selectionCover_).adjusted(-0.5, -0.5, 0.5, 0.5).contains(needed)) {
    layer.save();
    layer.setTransform(QTransform::fromTranslate(selectionCover_.x() + shift.x() - layerRect.x(),
                                                 selectionCover_.y() + shift.y() - layerRect.y()));
    layer.drawImage(QPointF(0, 0), selectionCache_);
    layer.restore();
    return;
  }
  // beyond what the cache holds (a preview past the canvas's edge): drawn as it is
  for (const auto& opt : opts) opt->paintTo(layer);
}

void LayerOptHeal::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt) {
  paintBoardUnderImage(canvas);
  if (showSource()) {
    // the untouched layer placed as on the board: its own transform inside the operation's view
    targetlayer()->paint(canvas, *boardAffine(), size, {.clip = true, .decoration = true});
    return;
  }
  toLayerSpace(canvas, size);
  previewPainter = [this](CanvasPlus& c) {
    QPainter& p = *c.canvas();
    drawImageAtDeviceScale(p, dstProxy_, dstImg, imgRect());
    const QRect deviceBounds = deviceArea(p);
    if (hasSelection()) {
      // overlapping strokes tint the same: the selection is one shape, tinted once; the layer covers only it
      paintInDeviceLayer(p, QRectF(selectionBounds()), [this, deviceBounds](QPainter& layer, const QRect& rect) {
        drawCommittedSelection(layer, rect, deviceBounds);
        if (maskOptSet->curOpt) maskOptSet->curOpt->paintTo(layer);
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layer.fillRect(imgRect(), QColor::fromRgba(kTintColor));
      });
    }
    if (repairMode == RepairMode::restore && maskOptSet->curOpt) {
      const QRectF stroke = maskOptSet->curOpt->bounds() & imgRect();
      paintInDeviceLayer(p, stroke, [this](QPainter& layer, const QRect&) {
        maskOptSet->curOpt->paintTo(layer, QPainter::CompositionMode_SourceOver);
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawImageAtDeviceScale(layer, srcProxy_, srcImg, imgRect());
      });
    }
  };
  previewPainter(canvas);
}

void LayerOptHeal::paintEnd(CanvasPlus& canvas) {
  if (showSource() || !brushPos || !previewPainter) return;
  paintBrushPreview(canvas, previewPainter);
  drawIndicatorCircle(canvas, *brushPos, brushRadius(), brushRingColor());
}

std::optional<QRectF> LayerOptHeal::getRepairRect() const { return strokeRepairRect(repairSize / 2.0); }

void LayerOptHeal::runRestore() {
  const auto r = getRepairRect();
  if (!r) return;
  // the starting pixels replace the working ones under the brush, not drawn over them: a half-transparent
  // area comes back as transparent as it was
  const bool changed = bakeToward(dstImg, *r, srcImg, [this](QPainter& p) {
    maskOptSet->curOpt->paintTo(p, QPainter::CompositionMode_SourceOver);
  });
  if (changed) repaint();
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

QRect LayerOptHeal::selectionBounds() const {
  QRectF bounds;
  if (maskOptSet) {
    for (const auto& opt : maskOptSet->opts()) bounds |= opt->bounds();
    if (maskOptSet->curOpt) bounds |= maskOptSet->curOpt->bounds();
  }
  return bounds.toAlignedRect() & dstImg.rect();
}

QCoro::Task<void> LayerOptHeal::runRemove() {
  if (!hasSelection()) co_return;
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  // the fill reads and writes only near the selection: the rest of a large image is neither copied nor handed over
  const QRect part = inpaintReach(selectionBounds(), dstImg.size());
  if (part.isEmpty()) {
    maskOptSet->clear();
    repaint();
    co_return;
  }
  const QImage mask = genMaskImage(QRectF(part));
  const QImage before = dstImg.copy(part);
  QImage result;
  try {
    result = co_await imageInpaint(before, mask);
  } catch (...) {
    throw tenvo::Failure(&S::remove_failed);
  }
  if (alive.expired()) co_return;
  if (result.isNull() || result.size() != before.size()) throw tenvo::Failure(&S::remove_failed);
  pasteInto(dstImg, toPremultipliedRgba(result), part.topLeft());
  maskOptSet->clear();
  repaint();
}
