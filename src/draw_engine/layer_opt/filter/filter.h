#pragma once
// The filter operation: one of 43 colour presets over an image layer, chosen from a row of preset tiles.
// Choosing a preset records no undo step. The live view and the tiles work on small copies of the layer;
// apply renders the layer's own pixels on the worker.
// UI thread only (apply's render job runs on the kesta worker and touches only its own copies).

#include <QImage>
#include <QSize>
#include <map>
#include <memory>

#include "draw_engine/layer_opt/filter/filter_info_map.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "utils/notifier.h"

class QPainter;

// The tile pictures of the filter panel: the layer through each preset, made from one small thumbnail.
class FilterTiles {
 public:
  FilterTiles(std::shared_ptr<const FilterInfoMap> presets, QImage layerImage);
  // The picture of a preset for a tile of this size; made once per size.
  const QImage& tile(OptFilterMode mode, QSize size);
  // Draws the picture of a preset at the painter's origin, at the tile's size.
  void paintTile(QPainter& canvas, QSizeF size, OptFilterMode mode);
  // Makes every preset's picture for this size.
  void makeAll(QSize size);

 private:
  std::shared_ptr<const FilterInfoMap> presets_;
  QImage layerImage_;
  QSize size_;
  QImage thumbnail_;
  std::map<OptFilterMode, QImage> tiles_;
};

class LayerOptFilter : public LayerOptMasked {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();
  // Height of the preset row under the canvas.
  static constexpr int kTileRowHeight = 112;

  LayerOptFilter();

  // The presets in tile order; set once by init.
  std::shared_ptr<const FilterInfoMap> adjustModeInfoMap;
  std::shared_ptr<Notifier<OptFilterMode>> filterModeNt =
      std::make_shared<Notifier<OptFilterMode>>(OptFilterMode::none);

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  // The layer through the chosen preset in layer space, then the mask (the callback, else the mask editor);
  // with "Original" the layer unchanged and no mask.
  void paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack = {}) override;
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  void onFilterModeChange(OptFilterMode mode);
  // The tile pictures (none before init); the panel keeps its own reference.
  const std::shared_ptr<FilterTiles>& tiles() const { return tiles_; }
  void initMaskEdit();

  // The filtered copy of the layer that fits `bounds`, as the live view draws it.
  const QImage& previewImage(QSize bounds);

 private:
  QImage image_;
  ImageProxy proxy_;
  PreviewCache<OptFilterMode> preview_;
  std::shared_ptr<FilterTiles> tiles_;
};
