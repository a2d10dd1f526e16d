#pragma once
// The project's undo history: steps named after ProjectOpt that bind the layers they touch. UI thread only.

#include <QString>

#include "draw_engine/unredo_manager.h"

enum class ProjectOpt {
  addLayer,
  removeLayer,
  copyLayer,
  layerVisibility,
  layerSetLock,
  switchLayer,
  mergerLayer,
  harmonizeLayer,
  operateLayer,
  moveLayer,
  scaleLayer,
  scaleLayerByscroll,
};

// "addLayer", "removeLayer", ...
QString projectOptName(ProjectOpt opt);

class ProjectUnredo : public UnredoManager {
 public:
  using UnredoManager::UnredoManager;

  // Records a step named after `opt`; false when the manager is busy and nothing was recorded.
  bool addOpt(ProjectOpt opt, Action undo, Action redo, std::vector<std::shared_ptr<Layer>> relateLayers = {});
};
