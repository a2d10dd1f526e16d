/*
 * Blurs an image layer, with a reduced copy for the live view and a separate render at the layer's
 * own size for the result. init takes the source pixels and seeds the mask geometry; gestures then
 * write straight into params, and the end of a gesture turns the difference from lastParams into
 * one history step. Painting goes from device scale to copy size, then through blur, mask
 * composite and pixel format conversion, where the stages held here compare QImage cache keys to
 * see whether their last result still fits. apply copies kind, mask and parameters into a BlurJob,
 * so later edits of params do not reach a running render.
 */
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"

#include <QPaintDevice>
#include <QPainter>
#include <any>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/value_step_command.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/unredo_manager.h"
#include "kesta/kesta_worker.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/detach.h"

namespace {

// The live view's copy of the layer stays under this many pixels however far the view is zoomed in.
constexpr double kPreviewPixelBudget = 4.2e6;
// From this sigma in pixels of the live view's copy on, the motion blur is worked on a copy of half its size.
constexpr double kHalfMotionSigma = 8;

// Device pixels per layer pixel of a painter in layer space (the device transform holds the pixel ratio).
double deviceScaleOf(const QPainter& painter) { return std::sqrt(std::abs(painter.deviceTransform().determinant())); }

// The image resampled to another size (area average when shrinking).
QImage scaleToSize(const QImage& image, QSize size) {
  QImage out = newPremultipliedRgba(size.width(), size.height());
  cv::Mat dst = matOf(out);
  // Area averaging needs both sides to shrink: 4000x100 to 2000x100 keeps its height and is
  // therefore filtered linearly.
  const bool shrink = size.width() < image.width() && size.height() < image.height();
  // dst already has the target size and the type of the source, so resize writes into out's own
  // pixels; with a mismatch OpenCV would allocate a new buffer and out would stay unfilled.
  cv::resize(constMatOf(image), dst, dst.size(), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

// The picture in the canvas's own pixel format, which QPainter scales several times faster than RGBA.
QImage toDisplayFormat(const QImage& rgba) {
  if (rgba.isNull()) return rgba;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  QImage out(rgba.size(), QImage::Format_ARGB32_Premultiplied);
  // If the allocation fails, the RGBA picture itself is returned: QPainter can draw it as well,
  // only more slowly.
  if (out.isNull()) return rgba;
  cv::Mat dst(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
  // On a little-endian machine ARGB32 lies in memory as B, G, R, A, so exchanging red and blue is
  // the whole conversion; the premultiplied values stay as they are.
  cv::cvtColor(constMatOf(rgba), dst, cv::COLOR_RGBA2BGRA);
  return out;
#else
  return rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied);
#endif
}

// True for the masks computed from parameters. The cutout mask is painted by the user and is laid
// over the finished blur instead.
bool isGeometricMask(OptBlurMaskMode mode) {
  return mode == OptBlurMaskMode::focus || mode == OptBlurMaskMode::tiltShift;
}

// The parameters a mask's picture depends on.
std::array<double, 4> maskInputs(OptBlurMaskMode mode, const BlurParams& p) {
  // The mode is not part of the array, so a cache key has to carry it separately: a circle and a
  // band with equal numbers would otherwise pass for the same mask.
  if (mode == OptBlurMaskMode::focus) return {p.focusX, p.focusY, p.focusInR, p.focusOutR};
  if (mode == OptBlurMaskMode::tiltShift) return {p.tiltShiftX, p.tiltShiftY, p.tiltShiftInR, p.tiltShiftOutR};
  return {};
}

// The parameters init takes over from values generated for the image size. The blur powers are
// left out, so init does not overwrite what params already holds for them.
constexpr ParamsMode kGeometryKeys[] = {
    ParamsMode::focusInR,   ParamsMode::focusOutR,    ParamsMode::focusX,
    ParamsMode::focusY,     ParamsMode::tiltShiftInR, ParamsMode::tiltShiftOutR,
    ParamsMode::tiltShiftX, ParamsMode::tiltShiftY,   ParamsMode::tiltShiftAngle,
};

}  // namespace

QImage renderBlurJob(BlurJob& job) {
  QImage src = toPremultipliedRgba(job.image);
  if (src.isNull() || job.size.isEmpty()) throw tenvo::Failure(&S::no_pixels_to_blur);
  // Scaling comes before the blur, so that the blur and the mask are worked out on pixels of the
  // final size.
  if (src.size() != job.size) src = scaleToSize(src, job.size);
  // A cutout mask is rendered as a blur of the whole picture, since its painted shape is not part
  // of the job; apply draws it onto the result afterwards.
  const OptBlurMaskMode mask = isGeometricMask(job.maskMode) ? job.maskMode : OptBlurMaskMode::all;
  return renderBlur(src, job.mode, mask, job.params, QSizeF(job.size));
}

const std::shared_ptr<const LayerOptWidgetData>& LayerOptBlur::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptBlur>(IconGlyph::material(QStringLiteral("blur_on")), &S::Blur, LayerOptType::Blur);
  return data;
}

LayerOptBlur::LayerOptBlur() : LayerOptMasked(widgetData()), params(std::make_shared<BlurParams>()) {}

void LayerOptBlur::init(const LayerOptContext& context) {
  srcImage = toPremultipliedRgba(initOnImage(context));
  // The history may call back after the operation is gone, so the callback tests this weak pointer
  // before it touches any member.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  unredo()->setAfterCallback([this, alive](const OptRecord&) -> QCoro::Task<void> {
    if (!alive.expired()) {
      // params stays the same object through undo and redo, so the changed count is what tells
      // listeners to read its values again.
      refreshNt->set(refreshNt->value() + 1);
      repaint();
    }
    co_return;
  });

  // Stops before the geometry, the mask editor and afterInit, which have no use without pixels.
  if (srcImage.isNull()) throw tenvo::Failure(&S::no_pixels_to_blur);

  const BlurParams geometry = genBlurParams(imgSize());
  for (ParamsMode key : kGeometryKeys) (*params)[key] = geometry.at(key);
  // The generated geometry becomes the baseline; otherwise the first checkAndAddUnredo would
  // record it as a change made by the user.
  lastParams = *params;

  detach(loadShader());
  initMaskEdit();
  afterInit();
}

void LayerOptBlur::initMaskEdit() { setMaskEditor(createMaskEditor(*this, unredo())); }

QCoro::Task<void> LayerOptBlur::loadShader() {
  // The pixelation runs on the CPU: there is no program to load, only its inputs to set.
  auto loaded = std::make_shared<PixelateAvgShader>();
  loaded->setFloat(0, srcImage.width());
  loaded->setFloat(1, srcImage.height());
  loaded->setImage(srcImage);
  // The member is set only once the size and the image are in place, and before setMosaicPower,
  // which writes through it and does nothing while it is empty.
  shader = std::move(loaded);
  setMosaicPower();
  repaint();
  co_return;
}

void LayerOptBlur::setMosaicPower() {
  if (shader) shader->setFloat(2, mosaicCellCountOf(params->mosaicPower));
}

// Rounds the scale up to a power of √2, then lowers it if the pixel budget is exceeded. For a
// 4000x3000 layer at scale 0.6 the step is 0.707, which would need 6 million pixels; the budget
// brings the scale to about 0.592 and the copy to 2367x1775.
QSize LayerOptBlur::previewBounds(double deviceScale) const {
  const QSize full = srcImage.size();
  if (full.isEmpty()) return {};
  // A scale that is zero, negative or not finite counts as 1, which also keeps log2 below within
  // its domain.
  double s = std::isfinite(deviceScale) && deviceScale > 0 ? deviceScale : 1.0;
  // Half-octave steps: zooming rebuilds the copy only every √2, and it is never coarser than the view.
  s = std::min(1.0, std::pow(2.0, std::ceil(2 * std::log2(s) - 1e-9) / 2));
  const double pixels = double(full.width()) * full.height() * s * s;
  if (pixels > kPreviewPixelBudget) s *= std::sqrt(kPreviewPixelBudget / pixels);
  // At least one pixel a side, so a very flat or narrow layer still yields a copy that can be
  // drawn.
  return QSize(std::max(1, static_cast<int>(std::ceil(full.width() * s))),
               std::max(1, static_cast<int>(std::ceil(full.height() * s))));
}

// Chooses between blurring the copy directly and blurring half of it. The result refers to a cache
// member, so a later call with other input may replace what it shows.
const QImage& LayerOptBlur::blurredPreview(const QImage& proxy, OptBlurMode mode) {
  const double power = params->motionPower;
  // Converts the sigma from layer pixels to pixels of the copy: 20 on a layer 4000 wide becomes 10
  // on a copy 2000 wide, which takes the half-size path, and 5 on one 1000 wide, which does not.
  const double sigma = blurSigmaOf(power, imgSize()) * proxy.width() / std::max(1.0, imgSize().width());
  // The negated comparisons are also true for NaN, so an undefined power or sigma goes down the
  // direct path.
  if (mode != OptBlurMode::motion || !(power > kMinBlurPower) || !(sigma >= kHalfMotionSigma))
    return kindCache_.blurred(proxy, mode, *params, imgSize());
  // Long streaks hide the half-size copy's softness across them; the copy is blurred and enlarged back.
  const QImage& half = halfProxy_.image(proxy, QSize(std::max(1, proxy.width() / 2), std::max(1, proxy.height() / 2)));
  const QImage& streaks = kindCache_.blurred(half, mode, *params, imgSize());
  // The size is compared besides the key because copies 1000 and 1001 pixels wide both halve to
  // 500, and the same streaks may have to be enlarged to either.
  if (enlarged_.isNull() || enlargedOf_ != streaks.cacheKey() || enlarged_.size() != proxy.size()) {
    enlarged_ = newPremultipliedRgba(proxy.width(), proxy.height());
    cv::Mat dst = matOf(enlarged_);
    cv::resize(constMatOf(streaks), dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    // Read after the resize and kept with the picture; the next call enlarges again only if the
    // streaks are a different image by then.
    enlargedOf_ = streaks.cacheKey();
  }
  return enlarged_;
}

const QImage& LayerOptBlur::previewImage(QSize bounds) {
  const QImage& proxy = proxy_.image(srcImage, bounds);
  // A null copy is handed straight back, so neither the blur nor the composite has to deal with
  // it.
  if (proxy.isNull()) return proxy;
  const OptBlurMode mode = blurModeNt->value();
  if (mode == OptBlurMode::mosaic) {
    if (!shader) return proxy;
    // The sliders write into params without calling this class, so the cell count is brought up to
    // date at each use.
    setMosaicPower();
  }
  const QImage& blurred = blurredPreview(proxy, mode);
  const OptBlurMaskMode mask = blurMaskModeNt->value();
  // Without a geometric mask the blurred copy is the whole answer. Equal cache keys mean that the
  // blur returned the copy itself, and compositing a picture with itself would change nothing.
  if (!isGeometricMask(mask) || blurred.cacheKey() == proxy.cacheKey()) return blurred;

  const std::array<double, 4> geometry = maskInputs(mask, *params);
  std::vector<double> key = {double(int(mask)), geometry[0], geometry[1], geometry[2], geometry[3]};
  if (preview_.isNull() || key != previewKey_ || previewBlurred_ != blurred.cacheKey() ||
      previewSharp_ != proxy.cacheKey()) {
    // Blends the blurred and the sharp copy by the mask. Dragging a circle changes only the key
    // built above, so this step runs again while the blur is reused.
    preview_ = compositeBlurMask(blurred, proxy, mask, *params, imgSize());
    previewKey_ = std::move(key);
    previewBlurred_ = blurred.cacheKey();
    previewSharp_ = proxy.cacheKey();
  }
  return preview_;
}

// Holds one converted picture. Switching between source and blurred view converts again, while
// repaints of the same picture reuse it.
const QImage& LayerOptBlur::displayImage(const QImage& picture) {
  if (display_.isNull() || displayOf_ != picture.cacheKey() || display_.size() != picture.size()) {
    display_ = toDisplayFormat(picture);
    displayOf_ = picture.cacheKey();
  }
  return display_;
}

void LayerOptBlur::paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack) {
  const QSize bounds = previewBounds(deviceScaleOf(canvas));
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  if (showSource()) {
    // Asks for the same bounds as the blurred view, so that switching between the two needs no
    // other copy of the layer.
    canvas.drawImage(imgRect(), displayImage(proxy_.image(srcImage, bounds)));
    canvas.restore();
    return;
  }
  // The copy may be smaller than the layer; drawing it into imgRect stretches it back to layer
  // size.
  canvas.drawImage(imgRect(), displayImage(previewImage(bounds)));
  canvas.restore();
  // Focus and tilt-shift are already blended into the picture, so only the painted mask is still
  // to be drawn, after restore has taken back the smoothing hint.
  if (blurMaskModeNt->value() != OptBlurMaskMode::cutout) return;
  paintMask(canvas, maskEditOptCallBack);
}

void LayerOptBlur::paintEnd(CanvasPlus& canvas) { paintIndicator(canvas, imgRect()); }

void LayerOptBlur::paintIndicator(CanvasPlus& canvas, const QRectF& rect) {
  if (optMode != OptBlurOptMode::focus && optMode != OptBlurOptMode::tiltShift) return;
  if (!boardAffine() || !layerAffine()) return;
  // Positions and radii are converted to view pixels first, which keeps the line widths the same
  // at any zoom.
  canvas.setCoordinate(Coordinate::widget);
  QPainter& p = *canvas.canvas();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setBrush(Qt::NoBrush);
  const QColor strong(255, 255, 255), weak(255, 255, 255, 100);
  // White lines with a faint dark rim, so that they stay visible over light parts of the photo too.
  auto stroke = [&p](const QColor& c, const std::function<void()>& draw) {
    // The rim's opacity follows the line's: 255 gives 70 and the weak 100 gives 27. Being 4 wide
    // under a line of 2, it shows one pixel on either side.
    QPen rim(QColor(0, 0, 0, c.alpha() * 70 / 255), 4);
    rim.setCapStyle(Qt::FlatCap);
    p.setPen(rim);
    draw();
    QPen pen(c, 2);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    draw();
  };
  const AffineTransform& a = *boardAffine();
  const AffineTransform& b = *layerAffine();
  const BlurParams& q = *params;

  if (optMode == OptBlurOptMode::focus) {
    const QPointF c = layerPointToWidget(QPointF(q.focusX, q.focusY), a, b);
    const double rIn = layerLengthToWidget(q.focusInR, a, b);
    const double rOut = layerLengthToWidget(q.focusOutR, a, b);
    // A circle turns faint when the other one is the gesture target; with the target at all, both
    // stay strong.
    stroke(focusTarget == FocusOptTarget::outCircle ? weak : strong, [&] { p.drawEllipse(c, rIn, rIn); });
    stroke(focusTarget == FocusOptTarget::inCircle ? weak : strong, [&] { p.drawEllipse(c, rOut, rOut); });
  } else {
    // The band's four edges across the image's width, drawn along the layer's own rows.
    const double cy = q.tiltShiftY;
    // With a centre row of 500 and a half-height of 100, edges draws rows 400 and 600. Both ends
    // of each line are mapped separately, so the lines turn with the layer.
    const double hIn = q.tiltShiftInR, hOut = q.tiltShiftOutR;
    auto edges = [&](double h) {
      for (double y : {cy - h, cy + h})
        p.drawLine(layerPointToWidget(QPointF(rect.left(), y), a, b),
                   layerPointToWidget(QPointF(rect.right(), y), a, b));
    };
    // An inner half-height beyond the outer one is not drawn: the band then ends at its outer edges.
    if (hIn <= hOut) stroke(tiltShiftTarget == TiltShiftOptTarget::outArea ? weak : strong, [&] { edges(hIn); });
    stroke(tiltShiftTarget == TiltShiftOptTarget::inArea ? weak : strong, [&] { edges(hOut); });
  }
  p.restore();
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptBlur::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  BlurJob job;
  job.image = srcImage;
  job.size = QSize(static_cast<int>(std::lround(imgRect().width())), static_cast<int>(std::lround(imgRect().height())));
  job.mode = blurModeNt->value();
  job.maskMode = blurMaskModeNt->value();
  job.params = *params;
  // Kept aside because job is moved into the worker call, while the size is needed to check the
  // result.
  const QSize size = job.size;
  auto render = kestaWorkerRun(std::move(job), &renderBlurJob);
  QImage out = co_await std::move(render);
  if (out.isNull() || out.size() != size) throw std::runtime_error("The blurred picture could not be made");
  if (blurMaskModeNt->value() == OptBlurMaskMode::cutout && maskEditor()) {
    // The painter lives only in this block: it has to be finished with out before the image is
    // moved into the new layer.
    QPainter painter(&out);
    maskEditor()->paintToCanvas(painter);
  }
  co_return layer->cloneWithImage(std::move(out));
}

// Gestures and sliders change params freely; this turns whatever has accumulated since lastParams
// into one step. A power moved from 0.2 through 0.3 to 0.5 becomes a single step from 0.2 to 0.5.
void LayerOptBlur::checkAndAddUnredo() {
  if (params->sameAs(lastParams)) return;
  // Without a history the new values simply become the baseline.
  if (!unredo()) {
    lastParams = *params;
    return;
  }
  const bool recorded = unredo()->add(std::make_shared<ValueStepCommand<BlurParams>>(
      S::current().Blur, lastParams, *params,
      whileAlive<BlurParams>(weak_from_this(), [this](const BlurParams& values) {
        *params = values;
        // Moves the baseline along with undo and redo; otherwise the next check would take the
        // restored values for a new edit. The values are written into the existing object because
        // the header bar shares it.
        lastParams = values;
      })));
  if (!recorded) {
    // The history is busy with an undo or redo: the change is taken back rather than kept without a step.
    *params = lastParams;
    refreshNt->set(refreshNt->value() + 1);
    repaint();
    return;
  }
  lastParams = *params;
}

void LayerOptBlur::onBlurModeChange(OptBlurMode mode) {
  const OptBlurMode old = blurModeNt->value();
  if (mode == old || mode == OptBlurMode::none) return;
  // One setter serves the history step and the immediate change, so undo, redo and a direct choice
  // act alike.
  const auto setMode = whileAlive<OptBlurMode>(weak_from_this(), [this](OptBlurMode m) {
    blurModeNt->set(m);
    repaint();
  });
  // When the history refuses the step, the kind stays as it was, so no change is left that cannot
  // be undone.
  if (unredo() &&
      !unredo()->add(std::make_shared<ValueStepCommand<OptBlurMode>>(S::current().Blur, old, mode, setMode)))
    return;
  setMode(mode);
}

void LayerOptBlur::onBlurMaskModeChange(OptBlurMaskMode mode) {
  if (mode == OptBlurMaskMode::none) return;
  const OptBlurMaskMode old = blurMaskModeNt->value();
  // Choosing the current mask skips the history by short-circuit and still reaches
  // applyBlurMaskMode. The step also goes through that method, so undo restores the editing mode
  // together with the mask.
  if (mode != old && unredo() &&
      !unredo()->add(std::make_shared<ValueStepCommand<OptBlurMaskMode>>(
          S::current().Set_Mode, old, mode,
          whileAlive<OptBlurMaskMode>(weak_from_this(), [this](OptBlurMaskMode m) { applyBlurMaskMode(m); }))))
    return;
  applyBlurMaskMode(mode);
}

void LayerOptBlur::applyBlurMaskMode(OptBlurMaskMode mode) {
  const OptBlurMaskMode old = blurMaskModeNt->value();
  // The old mask has to be read before the notifier is set: only a change away from cutout
  // switches the host's mask editing off.
  if (old == OptBlurMaskMode::cutout && mode != OptBlurMaskMode::cutout) setHostMaskEditMode(false);
  blurMaskModeNt->set(mode);
  switch (mode) {
    case OptBlurMaskMode::cutout:
      setHostMaskEditMode(true);
      setBlurOptMode(OptBlurOptMode::cutout);
      break;
    case OptBlurMaskMode::tiltShift:
      setBlurOptMode(OptBlurOptMode::tiltShift);
      break;
    case OptBlurMaskMode::focus:
      setBlurOptMode(OptBlurOptMode::focus);
      break;
    case OptBlurMaskMode::all:
    case OptBlurMaskMode::none:
      setBlurOptMode(OptBlurOptMode::none);
      break;
  }
  repaint();
}

void LayerOptBlur::setHostMaskEditMode(bool value) {
  // Only the project that hosts this operation is switched.
  if (host() && host()->hosts(*this)) host()->setMaskEditMode(value);
}

// Entering a geometric mask selects both of its edges, so a pinch before any tap resizes them
// together.
void LayerOptBlur::setBlurOptMode(OptBlurOptMode mode) {
  optMode = mode;
  if (mode == OptBlurOptMode::focus) focusTarget = FocusOptTarget::all;
  if (mode == OptBlurOptMode::tiltShift) tiltShiftTarget = TiltShiftOptTarget::all;
}

bool LayerOptBlur::onTap(const TapEvent& event) {
  if (optMode == OptBlurOptMode::focus) onTapFocus(event);
  if (optMode == OptBlurOptMode::tiltShift) onTapTiltShift(event);
  return true;
}

// The hit test is done in view pixels: the centre and both radii are mapped there, and the tap
// position is used as it comes.
void LayerOptBlur::onTapFocus(const TapEvent& event) {
  const AffineTransform& a = *boardAffine();
  const AffineTransform& b = *layerAffine();
  const BlurParams& q = *params;
  const QPointF c = layerPointToWidget(QPointF(q.focusX, q.focusY), a, b);
  focusTarget =
      focusTargetAt(event.localPos, c, layerLengthToWidget(q.focusInR, a, b), layerLengthToWidget(q.focusOutR, a, b));
}

// Here the tap is mapped into the layer instead, where the band lies along the rows even if the
// layer is turned. The side tolerance is converted too, so it covers the same distance on screen
// at any zoom.
void LayerOptBlur::onTapTiltShift(const TapEvent& event) {
  const AffineTransform& a = *boardAffine();
  const AffineTransform& b = *layerAffine();
  const BlurParams& q = *params;
  tiltShiftTarget =
      tiltShiftTargetAt(widgetPointToLayer(event.localPos, a, b), QPointF(q.tiltShiftX, q.tiltShiftY), q.tiltShiftInR,
                        q.tiltShiftOutR, imgSize().width(), widgetLengthToLayer(kBandSideSlop, a, b));
}

// Ends the gesture editing only. The mask stays in the picture, its outline disappears, and drags
// go to the base class again.
bool LayerOptBlur::onDoubleTap(const TapEvent&) {
  optMode = OptBlurOptMode::none;
  return true;
}

bool LayerOptBlur::onMoveUpdate(const MoveEvent& event) {
  if (optMode == OptBlurOptMode::focus || optMode == OptBlurOptMode::tiltShift) {
    onMoveUpdateFocus(event);
    return true;
  }
  LayerOpt::onMoveUpdate(event);
  return true;
}

void LayerOptBlur::onMoveUpdateFocus(const MoveEvent& event) {
  const AffineTransform& a = *boardAffine();
  const AffineTransform& b = *layerAffine();
  // Maps the present and the previous position and subtracts them, so the offset of the view
  // cancels out: at twice the layer's size, a drag of 10 view pixels moves the mask by 5 layer
  // pixels.
  const QPointF d =
      widgetPointToLayer(event.localPos, a, b) - widgetPointToLayer(event.localPos - event.localDelta, a, b);
  // A transform without an inverse can give infinities or NaN; once added to the centre, they
  // could not be removed by later drags.
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  BlurParams& q = *params;
  if (optMode == OptBlurOptMode::focus) {
    q.focusX += d.x();
    q.focusY += d.y();
  } else {
    // The band spans the image's width, so sideways movement is ignored.
    q.tiltShiftY += d.y();
  }
}

bool LayerOptBlur::onMoveEnd(const MoveEvent&) {
  // The updates of a drag only write into params; recording here makes the whole drag one step.
  if (optMode != OptBlurOptMode::none) checkAndAddUnredo();
  return true;
}

bool LayerOptBlur::onScaleUpdate(const ScaleEvent& event) {
  if (optMode != OptBlurOptMode::focus && optMode != OptBlurOptMode::tiltShift) return LayerOpt::onScaleUpdate(event);
  const double last = lastScaleValue.value_or(1.0);
  const bool usable = std::isfinite(event.scale) && event.scale > 0 && last > 0;
  // event.scale counts from the start of the gesture, so the previous value is divided out: after
  // 1.2, an event of 1.5 scales by 1.25. An unusable event gives 1 and leaves the remembered value
  // alone.
  const double ratio = usable ? event.scale / last : 1.0;
  if (usable) lastScaleValue = event.scale;
  lastFocusPoint = event.focalPoint;
  if (optMode == OptBlurOptMode::focus)
    onScaleFocus(ratio);
  else
    onScaleTiltShift(ratio);
  return true;
}

bool LayerOptBlur::onScaleEnd() {
  if (optMode != OptBlurOptMode::none) checkAndAddUnredo();
  return false;
}

bool LayerOptBlur::onWheelScrollEvent(const PointerScrollEvent& event) {
  const double f = wheelScaleFactorOf(event.scrollDelta);
  if (optMode == OptBlurOptMode::focus)
    onScaleFocus(f);
  else if (optMode == OptBlurOptMode::tiltShift)
    onScaleTiltShift(f);
  else
    LayerOpt::onWheelScrollEvent(event);
  if (optMode != OptBlurOptMode::none && unredo()) {
    const std::weak_ptr<LayerOpt> alive = weak_from_this();
    // Wheel events have no end of their own, so the recording is left to the history's wheel
    // handling. The first callback returns nothing because lastParams already holds the state
    // before the turn.
    unredo()->onWheelScrollEvent([] { return std::any(); },
                                 [this, alive](std::any) {
                                   if (!alive.expired()) checkAndAddUnredo();
                                 });
  }
  return true;
}

void LayerOptBlur::onScaleFocus(double f) { scaleFocusRadii(*params, focusTarget, f); }

void LayerOptBlur::onScaleTiltShift(double f) { scaleTiltShiftRadii(*params, tiltShiftTarget, f); }
