/*
 * Holds one shared table of view factories and makes an operation's views from it on request. A
 * view is made anew by calling the registered function, and a missing one gives null.
 */
#include "draw_engine/layer_opt/layer_opt_views.h"

#include <map>

#include "draw_engine/layer_opt/layer_opt.h"

namespace {

struct Registry {
  std::map<LayerOptType, LayerOptViews> views;
  LayerOptViews defaults;
  std::function<ViewPtr(ProjectLayerOpt&)> hostBottomOpt;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void LayerOptViewRegistry::set(LayerOptType type, LayerOptViews views) { registry().views[type] = std::move(views); }

void LayerOptViewRegistry::setDefaults(LayerOptViews views) { registry().defaults = std::move(views); }

void LayerOptViewRegistry::setHostBottomOpt(std::function<ViewPtr(ProjectLayerOpt&)> view) {
  registry().hostBottomOpt = std::move(view);
}

void LayerOptViewRegistry::clear() { registry() = Registry{}; }

// `which` selects the member to look up, so one function serves all four views. The fallback is
// decided per view: a kind registered with just a bottomWidget still gets the default
// headerWidget. An operation without widget data goes straight to the defaults.
ViewPtr layerOptView(LayerOptViews::View LayerOptViews::*which, LayerOpt& op) {
  const Registry& r = registry();
  if (op.optWidgetData()) {
    const auto it = r.views.find(op.optWidgetData()->type);
    if (it != r.views.end() && it->second.*which) return (it->second.*which)(op);
  }
  if (r.defaults.*which) return (r.defaults.*which)(op);
  return nullptr;
}

ViewPtr layerOptHostBottomOpt(ProjectLayerOpt& host) {
  const Registry& r = registry();
  if (!r.hostBottomOpt) return nullptr;
  return r.hostBottomOpt(host);
}
