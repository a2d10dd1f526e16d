#pragma once
// The kinds of layer operation and how the canvas shows the current one. Plain values: any thread.

#include "utils/enum_name.h"

namespace layer_opt_kinds {
Q_NAMESPACE
// Declaration order is fixed; only identity and name are used. The name (enumName) is the type sent with the
// "LayerOperate" event.
enum class LayerOptType {
  Crop,
  Adjust,
  Cutout,
  Filters,
  Transform,
  Reshape,
  Heal,
  Blur,
  Stamp,
  BoardResize,
  Correction
};
Q_ENUM_NS(LayerOptType)
}  // namespace layer_opt_kinds
using layer_opt_kinds::LayerOptType;

enum class DisplayMode {
  none,       // no operation is current
  onlyLayer,  // the operation paints the canvas alone, in a view of its own
  allLayer,   // the operation paints its layer in the document's view, with the editor's board and veil
};
