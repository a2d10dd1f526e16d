#pragma once
// The kinds of layer operation and how the canvas shows the current one. Plain values: any thread.

#include <QString>

// Declaration order is fixed; only identity and name are used.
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

// "Crop", "Adjust", ...: the type sent with the "LayerOperate" event.
QString layerOptTypeName(LayerOptType type);

enum class DisplayMode {
  none,       // no operation is current
  onlyLayer,  // the operation paints the canvas alone, in a view of its own
  allLayer,   // the operation paints its layer in the document's view, with the editor's board and veil
};
