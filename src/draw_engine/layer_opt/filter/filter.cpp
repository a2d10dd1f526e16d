/*
 * Runs the colour presets along three paths: small tile pictures, the live view and the final
 * render. init takes the layer's image, builds the preset table and hands both to the tiles, so
 * the tiles and apply depend on it. A mode change only stores the mode and repaints; previewImage
 * then filters a reduced proxy of the layer. apply filters the full image on the worker, draws the
 * mask over the result unless the mode is none, and returns a clone of the layer.
 */
#include "draw_engine/layer_opt/filter/filter.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "kesta/kesta_worker.h"
#include "texts/s.h"

namespace {

struct FilterJob {
  QImage image;
  std::optional<ColorFilter> filter;
};

QImage runFilterJob(FilterJob& job) { return job.filter ? job.filter->apply(job.image) : job.image; }

}  // namespace

FilterTiles::FilterTiles(std::shared_ptr<const FilterInfoMap> presets, QImage layerImage)
    : presets_(std::move(presets)), layerImage_(std::move(layerImage)) {}

const QImage& FilterTiles::tile(OptFilterMode mode, QSize size) {
  // A new size drops the thumbnail and every tile made from it, so references returned earlier end
  // here. Within one size they stay valid, since inserting into a std::map moves no existing
  // entry.
  if (size != size_) {
    size_ = size;
    thumbnail_ = genFilterThumbnail(layerImage_, size);
    tiles_.clear();
  }
  auto it = tiles_.find(mode);
  if (it == tiles_.end()) it = tiles_.emplace(mode, presets_->at(mode).apply(thumbnail_)).first;
  return it->second;
}

void FilterTiles::paintTile(QPainter& canvas, QSizeF size, OptFilterMode mode) {
  // Rounded up so that a fractional tile has no uncovered edge: 100.2 by 80 gives 101 by 80.
  const QSize tileSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
  canvas.drawImage(QPointF(0, 0), tile(mode, tileSize));
}

void FilterTiles::makeAll(QSize size) {
  for (const auto& [mode, info] : *presets_) tile(mode, size);
}

const std::shared_ptr<const LayerOptWidgetData>& LayerOptFilter::widgetData() {
  static const auto data =
      makeLayerOptEntry<LayerOptFilter>(IconGlyph::material("photo_filter"), &S::Filter, LayerOptType::Filters);
  return data;
}

LayerOptFilter::LayerOptFilter() : LayerOptMasked(widgetData()) {}

void LayerOptFilter::init(const LayerOptContext& context) {
  image_ = initOnImage(context);
  if (adjustModeInfoMap) throw std::logic_error("the filter presets are set once");
  auto presets = std::make_shared<FilterInfoMap>(genFilterInfoMap());
  // Renamed while the table is still writable; the member and the tiles hold it as const.
  presets->at(OptFilterMode::none).setName(S::current().Original);
  adjustModeInfoMap = std::move(presets);
  tiles_ = std::make_shared<FilterTiles>(adjustModeInfoMap, image_);
  initMaskEdit();
  afterInit();
}

void LayerOptFilter::initMaskEdit() { setMaskEditor(createMaskEditor(*this, unredo())); }

void LayerOptFilter::onFilterModeChange(OptFilterMode mode) {
  filterModeNt->set(mode);
  repaint();
}

const QImage& LayerOptFilter::previewImage(QSize bounds) {
  const QImage& proxy = proxy_.image(image_, bounds);
  const OptFilterMode mode = filterModeNt->value();
  // Without a preset the proxy goes out as it is and the cache of filtered previews isn't
  // consulted.
  if (mode == OptFilterMode::none || !adjustModeInfoMap) return proxy;
  return preview_.image(proxy, mode, [&](const QImage& source) { return adjustModeInfoMap->at(mode).apply(source); });
}

void LayerOptFilter::paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack) {
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(imgRect(), previewImage(previewBounds(canvas.device(), canvasSize(), image_.size())));
  canvas.restore();
  if (filterModeNt->value() == OptFilterMode::none) return;
  paintMask(canvas, maskEditOptCallBack);
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptFilter::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer || !adjustModeInfoMap) throw std::logic_error("unsupport getImage");
  const QSize size(static_cast<int>(std::lround(imgRect().width())), static_cast<int>(std::lround(imgRect().height())));
  // Read before the await, so the filter and the later mask test use the same preset even if the
  // choice changes during the render.
  const OptFilterMode mode = filterModeNt->value();
  FilterJob job{image_, std::nullopt};
  // "Original" has no matrix, so its job keeps an empty filter and hands the image back unchanged.
  if (const auto& matrix = adjustModeInfoMap->at(mode).colorFilterMatrix()) job.filter = matrix->colorFilter();
  QImage out = co_await kestaWorkerRun(std::move(job), &runFilterJob);
  if (out.isNull() || out.size() != size) throw std::runtime_error("The filtered picture could not be made");
  if (mode != OptFilterMode::none && maskEditor()) {
    QPainter painter(&out);
    maskEditor()->paintToCanvas(painter);
  }
  co_return layer->cloneWithImage(std::move(out));
}
