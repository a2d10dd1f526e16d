#pragma once
// The adjust operation: brightness, contrast, hue, saturation, sepia, greyscale and grain of an image layer.
// The live view works on a view-sized copy of the layer; apply renders the layer's own pixels on the worker.
// Every finished slider gesture that changed a value is one "Adjust" step of the operation's history.
// UI thread only (apply's render job runs on the kesta worker and touches only its own copies).

#include <QImage>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/kernels/adjust_shader.h"
#include "draw_engine/layer_opt/layer_opt_on_image.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "utils/notifier.h"

class QPainter;

class LayerOptAdjust : public LayerOptMasked {
 public:
  static const std::shared_ptr<const LayerOptWidgetData>& widgetData();

  LayerOptAdjust();

  // Each mode's value at the last recorded step (the defaults before the first), by mode key.
  std::map<QString, double> paramsCache;
  std::shared_ptr<AdjustModeInfoMap> adjustModeInfoMap;
  // Raised after every undo or redo inside the operation; the header bar follows it.
  std::shared_ptr<Notifier<int>> unredoNt = std::make_shared<Notifier<int>>(0);
  std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt =
      std::make_shared<Notifier<OptAdjustMode>>(OptAdjustMode::brightness);
  // None until loaded; without it the layer is shown unchanged.
  std::shared_ptr<AdjustShader> adjustShader;

  // Throws "unsupport getImage" for a layer without an image.
  void init(const LayerOptContext& context) override;
  // Draws the adjusted layer in layer space, then the mask (the callback, else the mask editor).
  void paintToCanvas(QPainter& canvas, const std::function<void()>& maskEditOptCallBack = {}) override;
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  QCoro::Task<void> loadShader();
  void initMaskEdit();
  void saveParamsCache(std::map<QString, double>& map) const;
  void loadParamsCache(const std::map<QString, double>& map);
  bool isParamsSameWith(const std::map<QString, double>& map) const;
  // Records one "Adjust" step when the values differ from paramsCache.
  void checkAndAddUnredo();
  // Greyscale to 100 as one step; no repaint.
  void setModeParams();

  // The adjusted copy of the layer that fits `bounds`, as the live view draws it (unadjusted before the shader
  // has loaded); cached until the layer, the bounds or a value changes.
  const QImage& previewImage(QSize bounds);

 private:
  QImage image_;
  ImageProxy proxy_;
  // under the shader's colour matrix and grain
  PreviewCache<std::pair<std::array<float, 20>, float>> preview_;
};

// The adjusted picture of a whole layer image as apply makes it: the modes' matrix and grain at full size.
QImage renderAdjustedImage(const QImage& image, const AdjustModeInfoMap& modes);
