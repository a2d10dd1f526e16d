#pragma once
// The project's undo history: steps named after ProjectOpt that bind the layers they touch. UI thread only.

#include "draw_engine/unredo_manager.h"
#include "utils/enum_name.h"

namespace project_steps {
Q_NAMESPACE
// A step's name is its value's name (enumName): "addLayer", "removeLayer", ...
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
Q_ENUM_NS(ProjectOpt)
}  // namespace project_steps
using project_steps::ProjectOpt;

// The steps themselves are the commands of src/draw_engine/commands.
class ProjectUnredo : public UnredoManager {
 public:
  using UnredoManager::UnredoManager;
};
