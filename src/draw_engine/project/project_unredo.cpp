/*
 * Gives each project operation its history name; the strings are written out by hand, so a new
 * enumerator needs its own case here.
 */
#include "draw_engine/project/project_unredo.h"

QString projectOptName(ProjectOpt opt) {
  switch (opt) {
    case ProjectOpt::addLayer:
      return "addLayer";
    case ProjectOpt::removeLayer:
      return "removeLayer";
    case ProjectOpt::copyLayer:
      return "copyLayer";
    case ProjectOpt::layerVisibility:
      return "layerVisibility";
    case ProjectOpt::layerSetLock:
      return "layerSetLock";
    case ProjectOpt::switchLayer:
      return "switchLayer";
    case ProjectOpt::mergerLayer:
      return "mergerLayer";
    case ProjectOpt::harmonizeLayer:
      return "harmonizeLayer";
    case ProjectOpt::operateLayer:
      return "operateLayer";
    case ProjectOpt::moveLayer:
      return "moveLayer";
    case ProjectOpt::scaleLayer:
      return "scaleLayer";
    case ProjectOpt::scaleLayerByscroll:
      return "scaleLayerByscroll";
  }
  // Reached only by a value outside the enumerators, which gets a null QString.
  return {};
}
