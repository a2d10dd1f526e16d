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

// The steps themselves are the commands of src/draw_engine/commands.
class ProjectUnredo : public UnredoManager {
 public:
  using UnredoManager::UnredoManager;
};
