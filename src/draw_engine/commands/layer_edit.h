#pragma once
// Write access to a project's layer list, for the document's undo steps only. UI thread only.

#include <memory>

class Layer;
class Project;

struct LayerEdit {
  static void insert(Project& project, int index, std::shared_ptr<Layer> layer);
  static std::shared_ptr<Layer> take(Project& project, int index);
  // Puts `layer` in place of the one at `index`.
  static void put(Project& project, int index, std::shared_ptr<Layer> layer);
  // Makes the layer at `index` current, without a repaint (the step's caller repaints).
  static void setCurrentIndex(Project& project, int index);
  // A layer above the board: 1 to the last index.
  static bool valid(const Project& project, int index);
};
