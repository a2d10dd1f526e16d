/*
 * Runs the crop of an image layer, from the first rectangle to the cut-out result. init starts
 * with the whole layer and then listens to the preset notifier, so that a chosen ratio refits
 * corpRect. Turning, typing and the inherited gestures change the same rectangle, and publishRect
 * passes it on to the size pill. paint shows the layer with the frame over it, and apply rounds
 * the rectangle, cuts the pixels on the worker and moves the new layer to where they were.
 */
#include "draw_engine/layer_opt/corp/corp.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <stdexcept>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "kesta/kesta_worker.h"
#include "texts/failure.h"
#include "texts/s.h"

namespace {

// The margin around a typed rectangle when the view is fitted onto it.
constexpr double kTypedFitMargin = 60;
constexpr int kOutsideAlpha = 100;
constexpr int kFadedAlpha = 100;

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Holds everything the worker needs by value, so the cut does not read the operation while the
// user goes on changing it.
struct CropJob {
  QImage image;
  QRect rect;
};

QImage runCropJob(CropJob& job) { return cutCorpImage(job.image, job.rect); }

}  // namespace

QImage cutCorpImage(const QImage& image, const QRect& rect) {
  if (rect.isEmpty()) throw std::runtime_error("the crop rectangle is empty");
  // The conversion has to come before the copy: in a format without alpha, the zero bytes outside
  // the source would be black instead of transparent.
  const QImage source = image.format() == QImage::Format_RGBA8888_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // Outside the source, copy() leaves zero bytes: transparent in premultiplied RGBA.
  QImage out = source.copy(rect);
  if (out.isNull())
    throw std::runtime_error(
        QString("not enough memory for a %1 × %2 image").arg(rect.width()).arg(rect.height()).toStdString());
  return out;
}

std::shared_ptr<const LayerOptWidgetData> LayerOptCorp::widgetData() {
  // A function-local static, so one entry is built at the first call and shared by later ones.
  static const auto entry =
      makeLayerOptEntry<LayerOptCorp>(IconGlyph::material(QStringLiteral("crop")), &S::Crop, LayerOptType::Crop);
  return entry;
}

LayerOptCorp::LayerOptCorp() : LayerOptRectFrame(corpRationList().front(), CorpAdjustFlag::none) {
  setOptWidgetData(widgetData());
}

void LayerOptCorp::init(const LayerOptContext& context) {
  LayerOpt::init(context);
  const double W = imgSize().width(), H = imgSize().height();
  // Not yet listened to, so the rectangle is not set from it here.
  rationNt->set(replaceOriginalRation(corpRationList(), W, H));
  // The constructor starts with none; from here the frame is grabbed, so the first drag acts on it
  // instead of on the view.
  adjustFlag = CorpAdjustFlag::move;
  lockRation = !rationNt->value()->isFree();
  // With the layer's own ratio the fitted rectangle is the whole layer.
  corpRect = calcFitRatioRect(imgSize(), W / H);
  corpRectNt.set(corpRect);
  // Registered after the rectangle is set. From now on a new value in rationNt runs setCropRect.
  rationListener_ = rationNt->addListener([this] { setCropRect(); });
  afterInit();
}

void LayerOptCorp::uninit() {
  LayerOpt::uninit();
  // The listener captures a bare `this`, while rationNt is shared with the tiles and can live
  // longer, so the handle is given up here.
  rationListener_.reset();
}

// corpRect is the working value and corpRectNt its published copy; code that changes the first
// must call this, or the size pill keeps the old size.
void LayerOptCorp::publishRect() { corpRectNt.set(corpRect); }

void LayerOptCorp::rotateCropRect() {
  const double W = imgSize().width(), H = imgSize().height();
  const double w = corpRect.width(), h = corpRect.height();
  const QPointF c = corpRect.center();
  if (!finitePositive(w) || !finitePositive(h)) return;
  // The largest sides that still fit around the unchanged centre are twice the distance to the
  // nearer edge.
  const double hMax = std::min(2 * c.y(), 2 * (H - c.y()));
  const double wMax = std::min(2 * c.x(), 2 * (W - c.x()));
  double nw, nh;
  // The old width becomes the new height. If that is too tall, both sides shrink together: 300 ×
  // 100 centred in a 400 × 200 layer has hMax 200 and becomes about 66.7 × 200.
  if (w > hMax) {
    nh = hMax;
    nw = hMax * h / w;
  } else {
    nh = w;
    nw = h;
  }
  // Limiting the width lowers the height further, so the height limit checked above still holds.
  if (nw > wMax) {
    nw = wMax;
    nh = wMax * w / h;
  }
  // A centre on the layer's edge leaves no room to turn into.
  if (!finitePositive(nw) || !finitePositive(nh)) return;
  corpRect = QRectF(c.x() - nw / 2, c.y() - nh / 2, nw, nh);
  publishRect();
  repaint();
}

void LayerOptCorp::onSizeSave(QSizeF size) {
  if (!placeTypedFrame(size, kTypedFitMargin)) return;
  // Set after the frame is placed: for a free preset, setCropRect releases the ratio lock and
  // leaves the typed rectangle alone, whereas a fixed ratio would refit it.
  rationNt->set(corpRationList().at(1));
  repaint();
}

void LayerOptCorp::paint(CanvasPlus& canvas, QSizeF, LayerDrawOpt drawOpt) {
  if (!boardAffine() || !layerAffine()) return;
  canvas.setCoordinate(Coordinate::widget);
  // Painted before the image so that it shows through the layer's transparent pixels.
  printTransBgOfBoard(canvas.canvas(), *boardAffine(), QRectF(QPointF(0, 0), imgSize()));
  canvas.setCoordinate(Coordinate::layer, {.boardAffine = boardAffine(), .layerAffine = layerAffine()});
  QPainter& p = *canvas.canvas();
  if (auto image = std::dynamic_pointer_cast<LayerImage>(targetlayer()); image && !image->isArchived()) {
    // Device pixels per layer pixel: a view scale of 0.5 on a screen with pixel ratio 2 gives 1.
    const double deviceScale = layerLengthToWidget(1, *boardAffine(), *layerAffine()) * p.device()->devicePixelRatioF();
    p.drawImage(QRectF(QPointF(0, 0), imgSize()), image->paintImage(deviceScale));
  }
  if (drawOpt.decoration) drawCropRect(p);
}

void LayerOptCorp::drawCropRect(QPainter& p) {
  if (!boardAffine() || !layerAffine()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outside;
  // With the odd-even rule the area covered by both rectangles counts twice and stays unfilled,
  // which leaves the crop undimmed.
  outside.setFillRule(Qt::OddEvenFill);
  outside.addRect(QRectF(QPointF(0, 0), imgSize()));
  outside.addRect(corpRect);
  p.fillPath(outside, QColor(0, 0, 0, kOutsideAlpha));

  const QColor colour(255, 255, 255, adjustFlag != CorpAdjustFlag::none ? 255 : kFadedAlpha);
  // Pen widths are in layer units here, so one view pixel is converted back; at fourfold zoom it
  // is 0.25, and the lines look equally thick at any zoom.
  const double onePx = widgetLengthToLayer(1, *boardAffine(), *layerAffine());
  QPen pen(colour, onePx, Qt::SolidLine, Qt::RoundCap);
  p.strokePath(genRectNineGridPath(corpRect), pen);
  pen.setWidthF(5 * onePx);
  p.strokePath(genRectCornerPath(corpRect, kCorpHandleViewPx * onePx), pen);
  p.restore();
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptCorp::apply() {
  auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw tenvo::Failure(&S::works_on_image_layers_only, {S::current().Crop});
  // Fixed before the await, and used for both the cut and the later shift. A left edge of 10.4
  // cuts from pixel 10 and moves the result by 10, so the pixels do not slip by a fraction.
  const QRect rect = roundCorpRect(corpRect);
  auto job = kestaWorkerRun<QImage, CropJob>(CropJob{layer->getImage(), rect}, &runCropJob);
  QImage cropped = co_await std::move(job);
  std::shared_ptr<LayerImage> result = layer->cloneWithImage(std::move(cropped));
  // The cut pixels keep their place on the board.
  if (!result->translate(QPointF(rect.left(), rect.top())))
    throw std::runtime_error("the cropped layer cannot be placed");
  co_return result;
}
