#pragma once
// The operations the editor's bottom bar offers for each kind of current layer, in menu order. UI thread only.

#include <map>
#include <memory>
#include <vector>

#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt.h"

using LayerOptList = std::vector<std::shared_ptr<const LayerOptWidgetData>>;

// Each list is made at its first use from the operations' static entries; the titles follow the language.
const LayerOptList& layerImageOptList();
const LayerOptList& layerBoardOptList();
const LayerOptList& layerColorOptList();
// image, board and color to their lists.
const std::map<LayerType, LayerOptList>& layerOptMap();
// The list for a layer kind; empty for a kind without operations.
const LayerOptList& layerOptListFor(LayerType type);

// Board resize takes the board; every other operation an image layer.
bool layerOptAcceptsLayer(LayerOptType opt, LayerType layer);
