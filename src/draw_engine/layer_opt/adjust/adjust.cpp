/*
 * Renders one table of mode values in two ways: a shader makes a view-sized preview for painting,
 * and a worker job makes the full-size picture when the operation is applied. Both take matrix and
 * grain through the same shader setters, which keeps them alike. Values change in the table first;
 * checkAndAddUnredo then compares it with paramsCache, the last recorded state, and adds a history
 * step if they differ. init must come first, since it supplies the image and that first recorded
 * state.
 */
#include "draw_engine/layer_opt/adjust/adjust.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/value_step_command.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/unredo_manager.h"
#include "kesta/kesta_worker.h"
#include "texts/s.h"
#include "threads/detach.h"

namespace {

// What the worker needs to render: its own references to the pixels and plain numbers.
struct AdjustJob {
  QImage image;
  std::array<float, 20> matrix;
  float grain;
};

QImage runAdjustJob(AdjustJob& job) { return applyColorMatrix(job.image, job.matrix, job.grain, job.image.size()); }

// The numbers the live view's shader holds, so that apply renders exactly what the view shows.
AdjustJob jobOf(const QImage& image, const AdjustModeInfoMap& modes) {
  // This local shader only turns the table into numbers; nothing is rendered with it.
  AdjustShader shader;
  shader.setImage(image);
  applyAdjustModesToShader(modes, shader);
  return {image, shader.colorMatrix(), shader.uniform(22)};
}

// Icons and labels of the modes, in the current language.
void dressModes(AdjustModeInfoMap& modes) {
  const S& s = S::current();
  struct Dress {
    OptAdjustMode mode;
    IconGlyph icon;
    QString label;
  };
  const Dress dresses[] = {
      {OptAdjustMode::brightness, IconGlyph::material("brightness_medium"), s.Brightness},
      {OptAdjustMode::contrast, IconGlyph::material("contrast"), s.Contrast},
      {OptAdjustMode::hue, IconGlyph::material("palette"), s.Hue},
      {OptAdjustMode::saturation, IconGlyph::material("filter_b_and_w"), s.Saturation},
      {OptAdjustMode::sepia, IconGlyph::material("broken_image"), s.Sepia},
      {OptAdjustMode::grayscale, IconGlyph::material("iso"), s.Greyscale},
      {OptAdjustMode::grain, IconGlyph::iconFont(GlyphFont::kGrain), s.Grain},
  };
  for (const Dress& d : dresses) {
    AdjustModeInfo& info = modes.at(d.mode);
    info.icon = d.icon;
    info.label = d.label;
  }
}

}  // namespace

QImage renderAdjustedImage(const QImage& image, const AdjustModeInfoMap& modes) {
  AdjustJob job = jobOf(image, modes);
  return runAdjustJob(job);
}

const std::shared_ptr<const LayerOptWidgetData>& LayerOptAdjust::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptAdjust>(IconGlyph::material("tune"), &S::Adjust, LayerOptType::Adjust);
  return data;
}

LayerOptAdjust::LayerOptAdjust()
    : LayerOptMasked(widgetData()), adjustModeInfoMap(std::make_shared<AdjustModeInfoMap>(genAdjustModeInfoMap())) {
  dressModes(*adjustModeInfoMap);
}

void LayerOptAdjust::init(const LayerOptContext& context) {
  image_ = initOnImage(context);
  std::weak_ptr<LayerOpt> alive = weak_from_this();
  // The history could call this after the operation has gone, so the weak reference is tested
  // before any member is touched.
  unredo()->setAfterCallback([this, alive](const OptRecord&) -> QCoro::Task<void> {
    if (!alive.expired()) unredoNt->set(unredoNt->value() + 1);
    co_return;
  });
  initMaskEdit();
  // Sets the baseline for the first step: with an empty map the first comparison would find no
  // keys and report a change.
  saveParamsCache(paramsCache);
  detach(loadShader());
  afterInit();
}

void LayerOptAdjust::initMaskEdit() { setMaskEditor(createMaskEditor(*this, unredo())); }

QCoro::Task<void> LayerOptAdjust::loadShader() {
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  std::shared_ptr<AdjustShader> shader = co_await AdjustShader::getAdjustShader();
  // The operation can be destroyed while the load is awaited, so no member is touched before this
  // test.
  if (alive.expired() || !shader) co_return;
  adjustShader = shader;
  adjustShader->setImage(image_);
  repaint();
}

void LayerOptAdjust::saveParamsCache(std::map<QString, double>& map) const {
  for (const auto& [mode, info] : *adjustModeInfoMap) map[info.key] = info.value;
}

void LayerOptAdjust::loadParamsCache(const std::map<QString, double>& map) {
  for (auto& [mode, info] : *adjustModeInfoMap) {
    const auto it = map.find(info.key);
    if (it != map.end()) info.value = it->second;
  }
}

bool LayerOptAdjust::isParamsSameWith(const std::map<QString, double>& map) const {
  for (const auto& [mode, info] : *adjustModeInfoMap) {
    const auto it = map.find(info.key);
    // A missing key counts as a difference; whether two values match is judged by the mode's own
    // parameter.
    if (it == map.end() || !adjustParamOf(mode).unchanged(it->second, info.value)) return false;
  }
  return true;
}

void LayerOptAdjust::checkAndAddUnredo() {
  if (isParamsSameWith(paramsCache)) return;
  if (!unredo()) {
    saveParamsCache(paramsCache);
    return;
  }
  using Values = std::map<QString, double>;
  Values after;
  saveParamsCache(after);
  // The step takes paramsCache as its old values and the table as its new ones, so paramsCache may
  // move on only after add has succeeded. Undo and redo put their values in both places; otherwise
  // the next comparison would take the undone change for a new one.
  const bool recorded = unredo()->add(std::make_shared<ValueStepCommand<Values>>(
      S::current().Adjust, paramsCache, std::move(after), whileAlive<Values>(weak_from_this(), [this](const Values& v) {
        loadParamsCache(v);
        paramsCache = v;
      })));
  if (!recorded) {
    // The history is busy with an undo or redo: the change is taken back rather than kept without a step.
    loadParamsCache(paramsCache);
    unredoNt->set(unredoNt->value() + 1);
    repaint();
    return;
  }
  saveParamsCache(paramsCache);
}

void LayerOptAdjust::setModeParams() {
  // With greyscale already at 100 and nothing else changed, no step is added.
  adjustModeInfoMap->at(OptAdjustMode::grayscale).setValue(100);
  checkAndAddUnredo();
}

const QImage& LayerOptAdjust::previewImage(QSize bounds) {
  const QImage& proxy = proxy_.image(image_, bounds);
  if (!adjustShader) return proxy;
  applyAdjustModesToShader(*adjustModeInfoMap, *adjustShader);
  const std::array<float, 20> m = adjustShader->colorMatrix();
  const float grain = adjustShader->uniform(22);
  // Matrix and grain form the cache key, so a repaint with the same values and proxy needs no new
  // render.
  return preview_.image(proxy, {m, grain}, [this](const QImage& source) { return adjustShader->render(source); });
}

void LayerOptAdjust::paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack) {
  const QImage& picture = previewImage(previewBounds(canvas.device(), canvasSize(), image_.size()));
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  // The preview may be smaller than the layer; drawing it into imgRect stretches it to the layer's
  // extent.
  canvas.drawImage(imgRect(), picture);
  canvas.restore();
  paintMask(canvas, maskEditOptCallBack);
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptAdjust::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer) throw std::logic_error("unsupport getImage");
  const QSize size(static_cast<int>(std::lround(imgRect().width())), static_cast<int>(std::lround(imgRect().height())));
  // The values are fixed before the wait, so a slider moved during rendering doesn't reach this
  // result.
  AdjustJob job = jobOf(image_, *adjustModeInfoMap);
  QImage out = co_await kestaWorkerRun(std::move(job), &runAdjustJob);
  if (out.isNull() || out.size() != size) throw std::runtime_error("The adjusted picture could not be made");
  // The mask is painted onto the adjusted pixels, so its own colours don't go through the matrix.
  if (maskEditor()) {
    QPainter painter(&out);
    maskEditor()->paintToCanvas(painter);
  }
  co_return layer->cloneWithImage(std::move(out));
}
