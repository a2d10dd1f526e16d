/*
 * Builds, on first request, the fixed lists of operation entries for image, board and color
 * layers, and looks them up by layer kind. Each list is a function-local static, so the
 * operations' entries are asked for when a list is first needed and the returned references stay
 * valid afterwards. layerOptListFor goes through layerOptMap, which holds copies of the three
 * lists; the copies still share the same entries through their shared pointers.
 */
#include "draw_engine/layer_opt/layer_opt_list.h"

#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "draw_engine/layer_opt/corp/corp.h"
#include "draw_engine/layer_opt/correction/correction.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/filter/filter.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "draw_engine/layer_opt/transform/transform.h"

// Crop on a board and BoardResize on an image both give false, and a color layer is refused
// whatever the operation.
bool layerOptAcceptsLayer(LayerOptType opt, LayerType layer) {
  return opt == LayerOptType::BoardResize ? layer == LayerType::board : layer == LayerType::image;
}

const LayerOptList& layerImageOptList() {
  static const LayerOptList list = [] {
    // Menu order: Crop, Adjust, Cutout, Reshape, Blur, Filters, Heal, Stamp, Transform, Correction; an entry
    // joins once its operation exists.
    return LayerOptList{
        LayerOptCorp::widgetData(),       LayerOptAdjust::widgetData(), LayerOptCutout::widgetData(),
        LayerOptReshape::widgetData(),    LayerOptBlur::widgetData(),   LayerOptFilter::widgetData(),
        LayerOptHeal::widgetData(),       LayerOptStamp::widgetData(),  LayerOptTransform::widgetData(),
        LayerOptCorrection::widgetData(),
    };
  }();
  return list;
}

const LayerOptList& layerBoardOptList() {
  static const LayerOptList list{LayerOptBoardResize::widgetData()};
  return list;
}

const LayerOptList& layerColorOptList() {
  static const LayerOptList list;
  return list;
}

const std::map<LayerType, LayerOptList>& layerOptMap() {
  static const std::map<LayerType, LayerOptList> map = {
      {LayerType::image, layerImageOptList()},
      {LayerType::board, layerBoardOptList()},
      {LayerType::color, layerColorOptList()},
  };
  return map;
}

const LayerOptList& layerOptListFor(LayerType type) {
  // Static because the function returns a reference; a local list would dangle.
  static const LayerOptList empty;
  const auto& map = layerOptMap();
  const auto it = map.find(type);
  return it == map.end() ? empty : it->second;
}
