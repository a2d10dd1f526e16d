/*
 * Cuts a picture out of an image layer by a mask: strokes, shapes, reversals and the removal's
 * result become steps in maskOptSet_, and the layer image is laid through their coverage.
 * paintToCanvas serves the screen, the magnifier and the full-size render of apply alike.
 * Committed coverage is cached, while the pending step curOpt is drawn on a copy at each paint.
 * edgeEnhance puts enhancedImage in place of the masked view, and refining_ then keeps new steps
 * out. init has to run first, as it makes maskOptSet_; uninit raises left_, which the coroutines
 * test after their waits.
 */
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"

#include <QPaintDevice>
#include <QPainter>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/utils/device_layer.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/unredo_manager.h"
#include "kesta/image_background_remove.h"
#include "kesta/kesta_utils.h"
#include "platform/analytics.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/detach.h"
#include "utils/image_opt.h"
#include "utils/log.h"
#include "utils/progress.h"

namespace {

// Patches larger than this (a full-size render) are drawn without keeping a copy.
constexpr double kMaxCachedPixels = 8.5e6;

// A cached patch is drawn back pixel for pixel, so it fits only the very same matrix, patch and
// format. The values are compared exactly: the smallest pan or zoom makes a new patch.
std::vector<double> transformKey(const QTransform& t, const QRect& patch, QImage::Format format) {
  return {t.m11(),
          t.m12(),
          t.m13(),
          t.m21(),
          t.m22(),
          t.m23(),
          t.m31(),
          t.m32(),
          t.m33(),
          double(patch.x()),
          double(patch.y()),
          double(patch.width()),
          double(patch.height()),
          double(format)};
}

// A null image marks an empty entry, which is no hit whatever its key holds.
struct CacheEntry {
  std::vector<double> key;
  QImage image;
};

// Two entries, the older replaced: the canvas and the preview box each keep theirs during a stroke.
struct TwoCache {
  std::array<CacheEntry, 2> entries;
  // The entry used last, by a hit or by a fill; the other one is overwritten next.
  int newest = 0;
  // Holds a result too large to cache until the caller drops it or takes it over.
  QImage scratch;

  // Makes the image only on a miss. The reference returned points into this cache, so it holds
  // only until a later get or clear touches the same place.
  template <typename Make>
  const QImage& get(std::vector<double> key, double pixels, Make make) {
    // A patch of 1920 by 1080 has about 2.1 million pixels and is cached; one of 4000 by 3000 has
    // 12 million and goes to scratch.
    if (pixels > kMaxCachedPixels) {
      scratch = make();
      return scratch;
    }
    for (int i = 0; i < 2; ++i) {
      if (entries[size_t(i)].key == key && !entries[size_t(i)].image.isNull()) {
        newest = i;
        return entries[size_t(i)].image;
      }
    }
    const int slot = 1 - newest;
    entries[size_t(slot)].key = std::move(key);
    entries[size_t(slot)].image = make();
    newest = slot;
    return entries[size_t(slot)].image;
  }
  void clear() {
    for (auto& e : entries) e = {};
    scratch = {};
  }
};

// The frame's own buffer: a copy of the committed coverage, reused while its size stays.
void copyInto(QImage& dst, const QImage& src) {
  // The block copy below is right only for an equal layout, so the line length is compared too.
  // Otherwise a deep copy is made, as a buffer shared with src would have to be detached at the
  // first painting.
  if (dst.size() != src.size() || dst.format() != src.format() || dst.bytesPerLine() != src.bytesPerLine()) {
    dst = src.copy();
    return;
  }
  std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
}

}  // namespace

// Buffers kept from one paint to the next. Coverage and pictures have separate caches, so a new
// mask step does not cost a new scaling of the picture.
struct LayerOptCutout::Frame {
  TwoCache coverage;
  TwoCache views;
  // Area-averaged copies of the layer image and of the refined image for views that shrink them a lot.
  ImageProxy layerProxy;
  ImageProxy enhancedProxy;
  // The composite is built here, so that neither the stroke nor the image is painted into the
  // cached coverage.
  QImage work;
};

const std::shared_ptr<const LayerOptWidgetData>& LayerOptCutout::widgetData() {
  static const auto data = makeLayerOptEntry<LayerOptCutout>(
      IconGlyph::material(QStringLiteral("switch_access_shortcut")), &S::Cutout, LayerOptType::Cutout);
  return data;
}

LayerOptCutout::LayerOptCutout()
    : paintParams(
          std::make_shared<PaintParams<PaintMode>>(PaintParams<PaintMode>{defaultPaintValues(), PaintMode::none})),
      backgroundRemove(&imageBackgroundRemove),
      foregroundEstimate(&estimateForegroundML),
      frame_(std::make_unique<Frame>()) {
  setOptWidgetData(widgetData());
}

LayerOptCutout::~LayerOptCutout() {
  // The shape page was built with a raw pointer to this operation and is shared, so another holder
  // may keep it longer than the operation lives.
  if (auto shape = shapeOptNt->value()) shape->detach();
}

void LayerOptCutout::init(const LayerOptContext& context) { init(context, nullptr); }

void LayerOptCutout::init(const LayerOptContext& context, std::shared_ptr<UnredoManager> history) {
  LayerOpt::init(context);
  if (!dynamic_cast<LayerImage*>(targetlayer().get())) throw std::runtime_error("unsupport getImage");
  if (history) {
    setUnredo(std::move(history));
  } else {
    startOwnHistory();
  }
  // Made only now because it is built on the history, which the branch above has just settled.
  maskOptSet_ = std::make_unique<MaskOptSet>(unredo());
  afterInit();
  // The network is parsed while the user reaches for Auto; a tap meanwhile waits behind it on the worker.
  if (!isMaskEdit) warmUpBackgroundRemoval();
}

void LayerOptCutout::startOwnHistory() {
  makeOwnHistory();
  // A weak pointer, since the operation holds the history and the history holds the callback: a
  // strong one would close a cycle and neither would be freed.
  const std::weak_ptr<LayerOptCutout> weak = std::static_pointer_cast<LayerOptCutout>(weak_from_this().lock());
  unredo()->setAfterCallback([weak](const OptRecord&) -> QCoro::Task<void> {
    if (auto self = weak.lock(); self && !self->left_) self->repaint();
    co_return;
  });
}

void LayerOptCutout::uninit() {
  // Raised before the teardown, so a coroutine or history callback that resumes later neither
  // writes nor repaints.
  left_ = true;
  if (auto shape = shapeOptNt->value()) shape->detach();
  shapeOptNt->set(nullptr);
  brushPos.reset();
  frame_->coverage.clear();
  frame_->views.clear();
  LayerOpt::uninit();
}

double LayerOptCutout::brushFactor() const {
  if (!boardAffine() || !layerAffine()) return 1;
  // The layer pixels under one view pixel. With the layer shown at half size this is 2, and a
  // brush 20 wide on the screen paints 40 layer pixels. A value that is not finite and positive
  // falls back to 1.
  const double f = widgetLengthToLayer(1, *boardAffine(), *layerAffine());
  return std::isfinite(f) && f > 0 ? f : 1;
}

double LayerOptCutout::brushRadius() const {
  return brushWidthOf(paintParams->values.at(PaintDotSelectMode::size)) / 2;
}

QPointF LayerOptCutout::toLayer(QPointF view) const {
  return boardAffine() && layerAffine() ? widgetPointToLayer(view, *boardAffine(), *layerAffine()) : view;
}

std::shared_ptr<MaskOpt> LayerOptCutout::newBrushStep() const {
  // Any mode but erase gives a recover step, so the callers turn PaintMode::none away beforehand.
  // Erasing takes coverage out with DestinationOut, recovering adds it with SourceOver. The path
  // is left to the caller.
  const bool erase = paintParams->mode == PaintMode::erase;
  auto step = std::make_shared<MaskOpt>();
  step->type = erase ? MaskOptType::erase : MaskOptType::recover;
  // Width and softness are given in view pixels and drawn in layer pixels: the stroke matches the ring.
  step->paint =
      getPaintByParams(paintParams->values, QColor(0, 0, 0, 0), brushFactor(),
                       erase ? QPainter::CompositionMode_DestinationOut : QPainter::CompositionMode_SourceOver);
  return step;
}

void LayerOptCutout::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = boardAffine(), .clip = drawOpt.clip, .drawBoardSize = size, .layerAffine = layerAffine()});
  paintToCanvas(*canvas.canvas());
}

const QImage& LayerOptCutout::committedCoverage(const QTransform& toDevice, const QRect& patch, QImage::Format format) {
  std::vector<double> key = transformKey(toDevice, patch, format);
  // The transform key says nothing of the steps, so the set's version stands for them. The held
  // state is part of the key because it leaves the steps out altogether.
  key.push_back(double(maskOptSet_->version()));
  key.push_back(sourceHeld() ? 1 : 0);
  return frame_->coverage.get(std::move(key), double(patch.width()) * patch.height(), [&] {
    QImage img(patch.size(), format);
    // QImage reports a failed allocation by a null image and does not throw; painting on it would
    // silently draw nothing.
    if (img.isNull()) throw std::runtime_error("out of memory for an image");
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Device mapping first, then the shift of the patch's corner to the origin: with a patch at
    // (300, 200), device pixel (310, 205) lands on (10, 5).
    p.setTransform(toDevice * QTransform::fromTranslate(-patch.x(), -patch.y()));
    // Everything starts as kept, and the steps then take coverage away or give it back. The fill
    // comes before antialiasing is switched on, so the picture's border is not softened.
    p.fillRect(imgRect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    if (!sourceHeld()) maskOptSet_->paintCommitted(p);
    return img;
  });
}

const QImage& LayerOptCutout::viewOf(const QImage& source, bool refined, const QTransform& toDevice, const QRect& patch,
                                     QImage::Format format) {
  std::vector<double> key = transformKey(toDevice, patch, format);
  // Copies of a QImage that share their pixels share this key, and altering the pixels changes it:
  // an unchanged picture hits, an edited one misses.
  key.push_back(double(source.cacheKey()));
  return frame_->views.get(std::move(key), double(patch.width()) * patch.height(), [&] {
    QImage img(patch.size(), format);
    if (img.isNull()) throw std::runtime_error("out of memory for an image");
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(toDevice * QTransform::fromTranslate(-patch.x(), -patch.y()));
    // A view that shrinks the image a lot draws an area-averaged copy: sampling the full image would alias.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    const QImage* drawn = &source;
    // At a scale of 0.2, a 4000 by 3000 picture asks for a copy of about 1200 by 900. That is half
    // as large again as it is shown, so the final drawing still shrinks it. A collapsed view with
    // scale 0 keeps the full image.
    if (scale < 0.5 && scale > 0) {
      ImageProxy& proxy = refined ? frame_->enhancedProxy : frame_->layerProxy;
      const QSize bounds(std::max(1, int(std::ceil(source.width() * scale * 1.5))),
                         std::max(1, int(std::ceil(source.height() * scale * 1.5))));
      drawn = &proxy.image(source, bounds);
    }
    // The source rectangle is that of the image actually drawn, so a reduced copy fills the same
    // layer area as the full one.
    p.drawImage(imgRect(), *drawn, QRectF(QPointF(0, 0), drawn->size()));
    return img;
  });
}

// Works on the part of the picture that falls on the device, in device pixels. The refined
// picture, if there is one, is drawn as it is; otherwise coverage, pending step and image are
// combined in that order. With onlyMask the coverage itself is the result.
void LayerOptCutout::paintToCanvas(QPainter& canvas, bool onlyMask) {
  if (!maskOptSet_ || !targetlayer()) return;
  QPaintDevice* device = canvas.device();
  if (!device) return;
  // the patch is in the device's pixels, the ratio included, and is drawn back pixel for pixel
  const QTransform toDevice = canvas.combinedTransform();
  const QRect onDevice = deviceArea(canvas);
  QRectF area = toDevice.mapRect(imgRect()) & QRectF(onDevice);
  if (canvas.hasClipping()) area &= toDevice.mapRect(canvas.clipBoundingRect());
  // Rounds outwards, so partly covered border pixels are kept: x from 10.4 to 20.2 becomes 10 to
  // 21.
  const QRect patch = area.toAlignedRect() & onDevice;
  if (patch.isEmpty()) return;
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  // The device type makes the cast below valid. Taking over the RGBA byte order spares a channel
  // swap when the patch is drawn back.
  if (device->devType() == QInternal::Image) {
    const QImage::Format own = static_cast<QImage*>(device)->format();
    if (own == QImage::Format_RGBA8888_Premultiplied) format = own;
  }

  auto blit = [&](const QImage& image) { drawDevicePixels(canvas, patch.topLeft(), image); };

  if (enhancedImage && !onlyMask) {
    blit(viewOf(*enhancedImage, true, toDevice, patch, format));
    // Releases a patch too large to cache; a cached one lies in the entries and stays.
    frame_->views.scratch = QImage();
    return;
  }

  // While the shape page is open its merged shapes are the pending step (none once every shape is deleted).
  if (const auto shape = shapeOptNt->value(); shape && !sourceHeld()) maskOptSet_->curOpt = shape->genToCuropt();
  // A reversed mask without a step covers everything and so lets nothing of the layer through: the whole-layer
  // adjustment, filter or blur, which would otherwise pay a full-size composite for no pixel.
  if (isReverse && !onlyMask && !maskOptSet_->curOpt && !maskOptSet_->isNotEmpty()) return;
  // Refers into the coverage cache. viewOf below fills the other cache, so it cannot overwrite
  // this image while it is in use.
  const QImage& committed = committedCoverage(toDevice, patch, format);
  const bool drawsStroke = maskOptSet_->curOpt && !sourceHeld();
  const bool drawsImage = !onlyMask;
  // A bare mask without a pending step needs no composite, so the cached coverage is drawn without
  // a copy.
  if (!drawsStroke && !drawsImage) {
    blit(committed);
    frame_->coverage.scratch = QImage();
    return;
  }
  QImage& work = frame_->work;
  if (&committed == &frame_->coverage.scratch) {
    // Too large to cache: the coverage was made for this render alone and is drawn on where it lies.
    work = std::move(frame_->coverage.scratch);
  } else {
    copyInto(work, committed);
  }
  {
    QPainter p(&work);
    p.setRenderHint(QPainter::Antialiasing);
    if (drawsStroke) {
      p.setTransform(toDevice * QTransform::fromTranslate(-patch.x(), -patch.y()));
      maskOptSet_->curOpt->paintTo(p);
      // The view drawn next is already in patch pixels; the layer transform would apply twice.
      p.resetTransform();
    }
    if (drawsImage) {
      const QImage image = targetlayer()->getImage();
      const QImage& view = viewOf(image, false, toDevice, patch, format);
      // SourceIn keeps the image where there is coverage, SourceOut where there is none: at a
      // coverage of 0.25 a quarter of the image shows, or three quarters when reversed.
      p.setCompositionMode(isReverse ? QPainter::CompositionMode_SourceOut : QPainter::CompositionMode_SourceIn);
      p.drawImage(0, 0, view);
    }
  }
  blit(work);
  // A full-size render leaves no copy behind.
  if (double(patch.width()) * patch.height() > kMaxCachedPixels) {
    work = QImage();
    frame_->views.scratch = QImage();
  }
}

// One output pixel per layer pixel. It takes the same path as the screen, so it returns the
// refined picture while enhancedImage is set and includes a pending step.
QImage LayerOptCutout::renderImage() {
  const int w = static_cast<int>(std::lround(imgRect().width()));
  const int h = static_cast<int>(std::lround(imgRect().height()));
  return genImageFrom(w, h, [this](QPainter& p) { paintToCanvas(p); });
}

void LayerOptCutout::paintEnd(CanvasPlus& canvas) {
  if (sourceHeld() || !boardAffine() || !layerAffine()) return;
  canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = boardAffine()});
  // The board length of one view pixel, so the contour can keep its thickness on the screen at any
  // zoom.
  const double unit = widgetLengthToBoard(1, *boardAffine());
  if (auto shape = shapeOptNt->value()) shape->drawContour(canvas, unit);
  // Set only during a brush drag, so the magnifier and the ring show for no other gesture.
  if (!brushPos) return;
  const double r = brushRadius();
  canvas.setCoordinate(Coordinate::widget);
  previewOnRight = paintPreviewBox(
      *boardAffine(), canvas, canvasSize(), boardSize(), *brushPos, *layerAffine(),
      layerRectToWidget(imgRect(), *boardAffine(), *layerAffine()), previewOnRight,
      [this](CanvasPlus& inner) { paintToCanvas(*inner.canvas()); }, r);
  // Set again, so the ring does not depend on the coordinates the preview box leaves behind.
  canvas.setCoordinate(Coordinate::widget);
  drawIndicatorCircle(canvas, *brushPos, r, QColor::fromRgba(0xB4946AFF));
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptCutout::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  // Rendered before the first wait, so the result shows the mask of one moment. Trimming to a
  // rectangle at (120, 40) is made up for below by moving the new layer by that offset.
  const QImage full = renderImage();
  const QRectF rect = co_await detectImageValidRoi(full);
  if (rect.isEmpty()) throw tenvo::Failure(&S::cutoutNothingKept);
  QImage trimmed = co_await cutRectImage(full, rect);
  auto out = layer->cloneWithImage(std::move(trimmed));
  // The kept pixels stay where they were on the board.
  out->translate(rect.topLeft());
  co_return out;
}

namespace {

// The removal's mask; a removal that answers none fails.
QCoro::Task<QImage> maskOf(std::function<QCoro::Task<QImage>(QImage, bool, bool)> remove, QImage image, bool reverse) {
  // The parameters are values, so the coroutine's own frame keeps the function and the image alive
  // across the wait.
  QImage mask = co_await remove(std::move(image), false, reverse);
  if (mask.isNull()) throw std::runtime_error("the removal gave no mask");
  co_return mask;
}

// The refined picture, of the rendering's size.
QCoro::Task<QImage> refinedOf(std::function<QCoro::Task<QImage>(QImage, QImage)> estimate, QImage image,
                              QImage rendering) {
  QImage refined = co_await estimate(std::move(image), rendering);
  // viewOf stretches the picture over the whole layer rectangle, so one of other proportions would
  // show distorted.
  if (refined.size() != rendering.size()) throw std::runtime_error("the refined image has another size");
  co_return refined;
}

}  // namespace

QCoro::Task<void> LayerOptCutout::onAutoCutout() {
  const std::weak_ptr<LayerOptCutout> weak = std::static_pointer_cast<LayerOptCutout>(weak_from_this().lock());
  // The removal runs once per operation; later taps reuse its mask and only add a step.
  if (!autoCutoutImage) {
    if (autoRunning_ || left_) co_return;
    autoRunning_ = true;
    const bool reverse = isReverse;
    auto shown = withProgress(
        ProgressForm::dialog, S::current().aiCutoutLoading,
        [&] { return maskOf(backgroundRemove, targetlayer()->getImage(), reverse); },
        [](std::exception_ptr error) {
          tenvo::log("background removal failed: " + tenvo::exceptionText(error));
          return S::current().cutoutRemoveFailed;
        });
    std::optional<QImage> result = co_await std::move(shown);
    // The operation may have been destroyed during the wait, so members are touched only through
    // this lock or after it has been tested.
    const auto self = weak.lock();
    // Cleared before the check of the result, so that a failed run can be tried again.
    if (self) self->autoRunning_ = false;
    if (!result) co_return;
    // Left meanwhile: the result belongs to nothing any more.
    if (!self || self->left_) co_return;
    autoCutoutImage = std::move(*result);
    analytics().event(QStringLiteral("RemoveBackground"), {});
  }
  if (left_ || refining_) co_return;
  // Directly after an image step the same mask would change nothing, so no step is added. Once
  // another step lies in between, a tap applies the mask anew.
  if (maskOptSet_->isNotEmpty() && maskOptSet_->last()->image) co_return;
  auto step = std::make_shared<MaskOpt>();
  step->type = MaskOptType::auto_;
  step->image = *autoCutoutImage;
  step->rect = imgRect();
  step->paint.color = Qt::black;
  // Source replaces the coverage drawn so far, so earlier strokes do not show through the
  // removal's mask.
  step->paint.blendMode = QPainter::CompositionMode_Source;
  maskOptSet_->addMaskopt(std::move(step));
  repaint();
}

void LayerOptCutout::addReverse() {
  if (refining_) return;
  auto step = std::make_shared<MaskOpt>();
  step->type = MaskOptType::reverse;
  QPainterPath rect;
  rect.addRect(imgRect());
  step->path = rect;
  step->paint.color = Qt::black;
  // Opaque black drawn with SourceOut leaves one minus the old coverage: 0.25 becomes 0.75.
  // Pressing twice therefore gives the old mask back, as two steps.
  step->paint.blendMode = QPainter::CompositionMode_SourceOut;
  maskOptSet_->addMaskopt(std::move(step));
  repaint();
}

void LayerOptCutout::setPatintMode(PaintMode mode) {
  // Choosing the active mode again switches the brush off. Both notifiers follow the outcome, so
  // at most one of them is true.
  paintParams->mode = paintParams->mode == mode ? PaintMode::none : mode;
  eraseNt->set(paintParams->mode == PaintMode::erase);
  recoverNt->set(paintParams->mode == PaintMode::recover);
}

QCoro::Task<void> LayerOptCutout::edgeEnhance() {
  if (left_ || autoRunning_) co_return;
  const std::weak_ptr<LayerOptCutout> weak = std::static_pointer_cast<LayerOptCutout>(weak_from_this().lock());
  const QImage image = targetlayer()->getImage();
  // The refined picture is made from the mask as it is now; until it is switched off the mask holds still.
  refining_ = true;
  brushPos.reset();
  // A stroke in progress is dropped, or it would be rendered into the picture without being a
  // committed step.
  maskOptSet_->curOpt.reset();
  if (unredo() && !isMaskEdit) unredo()->setHeld(true);
  // Has to go before the rendering, because paintToCanvas would otherwise return the earlier
  // refined picture instead of the mask.
  enhancedImage.reset();
  const QImage rendering = renderImage();
  // Shown until the refinement arrives; its cache key also marks this run.
  enhancedImage = rendering;
  // The refinement is put in place before the form goes: its going tells that the refined picture shows.
  auto shown = withProgress(
      ProgressForm::dialog, S::current().optimizingTheEdge,
      [weak, estimate = foregroundEstimate, image, rendering]() -> QCoro::Task<void> {
        auto refining = refinedOf(estimate, image, rendering);
        QImage refined = co_await std::move(refining);
        // The key comparison tells this run's rendering from that of a later run, so a late result
        // cannot replace a newer one.
        const auto self = weak.lock();
        // Left, or switched off meanwhile: nothing to replace.
        if (!self || self->left_ || !self->enhancedImage || self->enhancedImage->cacheKey() != rendering.cacheKey())
          co_return;
        self->enhancedImage = std::move(refined);
        self->repaint();
      },
      [](std::exception_ptr error) {
        tenvo::log("edge refinement failed: " + tenvo::exceptionText(error));
        return S::current().cutoutRefineFailed;
      });
  const bool refined = co_await std::move(shown);
  const auto self = weak.lock();
  if (!refined && self && !self->left_) {
    enhancedImage.reset();
    repaint();
  }
}

void LayerOptCutout::onEdgeEnhance(bool on) {
  if (on) {
    detach(edgeEnhance());
    return;
  }
  // A run still under way finds no picture to replace and drops its result.
  enhancedImage.reset();
  refining_ = false;
  if (unredo() && !isMaskEdit) unredo()->setHeld(false);
  repaint();
}

void LayerOptCutout::onShapeStart() {
  if (shapeOptNt->value() || refining_) return;
  // The brush state is cleared because curOpt now belongs to the shape page: paintToCanvas fills
  // it from the placed shapes at each paint.
  brushPos.reset();
  maskOptSet_->curOpt.reset();
  shapeOptNt->set(std::make_shared<ShapeOpt>(this));
  if (host()) host()->showUnredoNt.set(false);
}

void LayerOptCutout::onShapeDone() {
  const auto shape = shapeOptNt->value();
  if (!shape) return;
  // Exactly the shapes placed now; none placed commits nothing.
  maskOptSet_->curOpt = shape->genToCuropt();
  maskOptSet_->saveCurOpt();
  shape->detach();
  // Cleared after the save and before the repaint; with the page still open, painting would take
  // its shapes as a pending step again, on top of the committed one.
  shapeOptNt->set(nullptr);
  if (host()) host()->showUnredoNt.set(true);
  repaint();
}

// Decides who gets drags, pinches and the wheel: with the page open but no shape selected, they go
// to the base class.
bool LayerOptCutout::shapeSelected() const {
  const auto shape = shapeOptNt->value();
  return shape && shape->hasSelection();
}

bool LayerOptCutout::onTap(const TapEvent& event) {
  if (const auto shape = shapeOptNt->value()) return shape->onTap(event);
  if (paintParams->mode == PaintMode::none || refining_) return false;
  const QPointF p = toLayer(event.localPos);
  // A tap beside the picture would otherwise leave a step in the history that changes nothing.
  if (!imgRect().contains(p)) return false;
  auto step = newBrushStep();
  // A segment too short to see: a line of no length draws nothing, this one draws its round caps.
  QPainterPath dot(p);
  dot.lineTo(p + QPointF(0.01, 0));
  step->path = dot;
  maskOptSet_->addMaskopt(std::move(step));
  return true;
}

bool LayerOptCutout::onMoveStart(const MoveEvent& event) {
  if (shapeSelected()) return shapeOptNt->value()->onMoveStart(event);
  if (shapeOptNt->value() || paintParams->mode == PaintMode::none || refining_) return LayerOpt::onMoveStart(event);
  brushPos = event.localPos;
  previewOnRight = false;
  // The step has to be in curOpt before the set is given the first point of its path.
  maskOptSet_->curOpt = newBrushStep();
  maskOptSet_->onMoveStart(toLayer(event.localPos));
  return true;
}

bool LayerOptCutout::onMoveUpdate(const MoveEvent& event) {
  if (shapeSelected()) return shapeOptNt->value()->onMoveUpdate(event);
  // Without both, the drag is no stroke. This also covers a stroke that edgeEnhance dropped
  // midway: the rest of the drag goes to the base class.
  if (!brushPos || !maskOptSet_->curOpt) return LayerOpt::onMoveUpdate(event);
  maskOptSet_->onMoveUpdate(toLayer(event.localPos));
  brushPos = event.localPos;
  return true;
}

bool LayerOptCutout::onMoveEnd(const MoveEvent& event) {
  if (shapeSelected()) return shapeOptNt->value()->onMoveEnd(event);
  // The whole drag becomes one step, saved before brushPos is cleared because brushPos tells a
  // stroke from other drags.
  if (brushPos && maskOptSet_->curOpt) maskOptSet_->saveCurOpt();
  brushPos.reset();
  return true;
}

bool LayerOptCutout::onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) {
  if (shapeSelected()) return shapeOptNt->value()->onScaleStart(focalPoint);
  return LayerOpt::onScaleStart(focalPoint, firstTouch, secondTouch);
}

bool LayerOptCutout::onScaleUpdate(const ScaleEvent& event) {
  if (shapeSelected()) return shapeOptNt->value()->onScaleUpdate(event);
  return LayerOpt::onScaleUpdate(event);
}

bool LayerOptCutout::onScaleEnd() {
  if (shapeSelected()) return shapeOptNt->value()->onScaleEnd();
  return false;
}

bool LayerOptCutout::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (shapeSelected()) return shapeOptNt->value()->onWheelScrollEvent(event);
  return LayerOpt::onWheelScrollEvent(event);
}
