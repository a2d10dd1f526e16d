#pragma once
// Where the operations' views come from. The engine makes no widgets: the panels library (ui/operation_panels)
// fills this registry at start-up with the views of each operation kind, and LayerOpt's bottomWidget(),
// headerWidget(), bottomOpt() and canvasBottomMidWidget() ask it. UI thread only.

#include <functional>
#include <memory>

#include "draw_engine/layer_opt/opt_enum.h"
#include "draw_engine/view_ptr.h"

class LayerOpt;
class ProjectLayerOpt;
class QWidget;

// The views of one operation kind; an empty entry falls back to the defaults.
struct LayerOptViews {
  using View = std::function<ViewPtr(LayerOpt&)>;
  View bottomWidget;
  View headerWidget;
  View bottomOpt;
  View canvasBottomMidWidget;
};

namespace LayerOptViewRegistry {
// Replaces the views of a kind.
void set(LayerOptType type, LayerOptViews views);
// The views of an operation without its own (an empty view; the "Source" hold button for bottomOpt).
void setDefaults(LayerOptViews views);
// The host's row under the operation's panel (leave, the operation's bottomOpt, apply).
void setHostBottomOpt(std::function<ViewPtr(ProjectLayerOpt&)> view);
// Empties the registry.
void clear();
}  // namespace LayerOptViewRegistry

// The view of an operation: its kind's own, else the default; none when neither is registered.
ViewPtr layerOptView(LayerOptViews::View LayerOptViews::*which, LayerOpt& op);
ViewPtr layerOptHostBottomOpt(ProjectLayerOpt& host);
