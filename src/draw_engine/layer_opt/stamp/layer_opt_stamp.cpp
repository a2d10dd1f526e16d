/*
 * Paints parts of an image from another place in it, or back from its starting pixels, with a
 * brush stroke. A press either grabs the source ring or fixes the copy offset and starts a stroke
 * in maskOptSet; moves extend it, and the release bakes it into dstImg. Until then dstImg is
 * unchanged and the stroke is only drawn over it, with paintStroke serving both the preview and
 * the stamp bake. The stroke in curOpt must therefore outlive runApply.
 */
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"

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
#include "texts/s.h"
#include "utils/icon_ids.h"

namespace {

constexpr QRgb kSourceRing = 0xFF3CCF25;

}  // namespace

const std::shared_ptr<const LayerOptWidgetData>& LayerOptStamp::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptStamp>(IconGlyph::iconFont(GlyphFont::kStamp), &S::Stamp, LayerOptType::Stamp);
  return data;
}

LayerOptStamp::LayerOptStamp() : LayerOptRetouch(widgetData(), defaultPaintValues()) {}

LayerOptStamp::~LayerOptStamp() = default;

void LayerOptStamp::init(const LayerOptContext& context) {
  initRetouch(context);
  cloneSource = imgRect().center();
  afterInit();
}

// Both edges are allowed, so a source dragged outside rests on the border.
QPointF LayerOptStamp::clampToImage(QPointF p) const {
  const QRectF r = imgRect();
  return {std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom())};
}

// Entering stamp mode puts the source under the middle of the canvas, where the ring can be found
// even when the view is zoomed in; the clamp handles a middle that lies beside the image.
void LayerOptStamp::onModeChange(StampMode m) {
  mode = m;
  if (m == StampMode::stamp) {
    const QSizeF c = canvasSize();
    cloneSource = clampToImage(toLayer(QPointF(c.width() / 2, c.height() / 2)));
  }
  repaint();
}

// Settles for the whole gesture whether it moves the source or paints. A press at (130.4, 80) with
// the source at (100, 50.2) gives the offset (30, 30), which stays fixed until the next press.
bool LayerOptStamp::onMoveStart(const MoveEvent& event) {
  if (mode == StampMode::none || !maskOptSet) return LayerOpt::onMoveStart(event), false;
  const double f = layerPerViewPixel();
  brushPos = event.localPos;
  previewOnRight = false;
  const QPointF p = toLayer(event.localPos);
  // a whole-pixel offset copies pixels as they are
  cloneOffset = QPointF(std::round(p.x() - cloneSource.x()), std::round(p.y() - cloneSource.y()));
  // the ring is only there to grab in Stamp
  movingSource =
      mode == StampMode::stamp && std::hypot(p.x() - cloneSource.x(), p.y() - cloneSource.y()) < brushRadius() * f;
  // brushPos is already set here, so the updates that follow can move the source although no
  // stroke was started.
  if (movingSource) return false;
  startStroke(MaskOptType::erase, QColor(0, 0, 0, 0), QPainter::CompositionMode_Source, p);
  return false;
}

bool LayerOptStamp::onMoveUpdate(const MoveEvent& event) {
  if (mode == StampMode::none || !maskOptSet) return LayerOpt::onMoveUpdate(event);
  if (!brushPos) return false;
  brushPos = event.localPos;
  // While stamping, the source follows the brush only to show where pixels come from; the stroke
  // itself goes by cloneOffset, so stopping the ring at the border doesn't shift the copy.
  if (movingSource || mode == StampMode::stamp)
    cloneSource = clampToImage(cloneSource + event.localDelta * layerPerViewPixel());
  if (movingSource) return true;
  if (maskOptSet->curOpt) maskOptSet->onMoveUpdate(toLayer(event.localPos));
  return true;
}

// Baking comes before the reset because runApply still reads the stroke.
bool LayerOptStamp::onMoveEnd(const MoveEvent&) {
  if (mode == StampMode::none || !maskOptSet) return true;
  if (!movingSource && maskOptSet->curOpt) runApply();
  maskOptSet->curOpt.reset();
  brushPos.reset();
  movingSource = false;
  return true;
}

// Lays down the stroke's shape, then SourceIn replaces its colour by the image while keeping its
// coverage. The painter needs a layer holding nothing else, since SourceIn works on whatever is
// already there. Stamping reads dstImg, so it can copy the results of earlier strokes; restoring
// reads srcImg.
void LayerOptStamp::paintStroke(QPainter& layer, bool atDeviceScale) {
  // The clip matters because stroke colour beyond the shifted image would not be replaced. With an
  // offset of (30, 30) the first 30 columns and rows have nothing to copy and stay untouched.
  const bool stamping = mode == StampMode::stamp;
  // where the shifted image exists
  if (stamping) layer.setClipRect(imgRect().translated(cloneOffset), Qt::IntersectClip);
  maskOptSet->curOpt->paintTo(layer);
  layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
  if (atDeviceScale)
    drawImageAtDeviceScale(layer, stamping ? dstProxy_ : srcProxy_, stamping ? dstImg : srcImg,
                           stamping ? imgRect().translated(cloneOffset) : imgRect());
  else
    layer.drawImage(stamping ? cloneOffset : QPointF(0, 0), stamping ? dstImg : srcImg);
}

void LayerOptStamp::drawWrap(QPainter& canvas, bool drawCloneSource) {
  drawImageAtDeviceScale(canvas, dstProxy_, dstImg, imgRect());
  // the layer covers only the stroke
  if (maskOptSet && maskOptSet->curOpt && !movingSource)
    paintInDeviceLayer(canvas, maskOptSet->curOpt->bounds() & imgRect(),
                       [this](QPainter& layer, const QRect&) { paintStroke(layer, true); });
  if (drawCloneSource) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(kSourceRing), 2);
    // A cosmetic pen stays 2 pixels wide at any zoom, while the radius is converted to layer
    // pixels to match the area that onMoveStart accepts as a grab.
    pen.setCosmetic(true);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    const double r = brushRadius() * layerPerViewPixel();
    canvas.drawEllipse(cloneSource, r, r);
    canvas.restore();
  }
}

void LayerOptStamp::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt) {
  paintBoardUnderImage(canvas);
  toLayerSpace(canvas, size);
  if (showSource()) {
    drawImageAtDeviceScale(*canvas.canvas(), srcProxy_, srcImg, imgRect());
    return;
  }
  drawWrap(*canvas.canvas(), mode == StampMode::stamp);
}

// Does nothing between gestures, as brushPos is set only from press to release. While the source
// is being moved, the arrow and the brush circle are left out.
void LayerOptStamp::paintEnd(CanvasPlus& canvas) {
  if (!brushPos || showSource()) return;
  paintBrushPreview(
      canvas, [this](CanvasPlus& c) { drawWrap(*c.canvas(), mode == StampMode::stamp); }, !movingSource);
  if (movingSource) return;
  const double r = brushRadius();
  if (mode == StampMode::stamp)
    drawArrowedLine(*canvas.canvas(), layerPointToWidget(cloneSource, *boardAffine(), *layerAffine()), *brushPos,
                    r * 1.5);
  drawIndicatorCircle(canvas, *brushPos, r, brushRingColor());
}

std::optional<QRectF> LayerOptStamp::getRepairRect() const { return strokeRepairRect(brushRadius()); }

// Writes the finished stroke into dstImg within the repair rectangle; without a rectangle nothing
// is written.
void LayerOptStamp::runApply() {
  const auto r = getRepairRect();
  if (!r) return;
  // a restore replaces the working pixels by the starting ones as far as the brush covers, so that it never
  // makes a half-transparent area more opaque than it was
  bool changed = false;
  if (mode == StampMode::restore)
    changed = bakeToward(dstImg, *r, srcImg, [this](QPainter& p) {
      p.setClipRect(imgRect());
      maskOptSet->curOpt->paintTo(p);
    });
  else
    changed = bakeOver(dstImg, *r, [this](QPainter& p) {
      p.setClipRect(imgRect());
      paintStroke(p, false);
    });
  if (changed) repaint();
}
