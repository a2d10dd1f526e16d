/*
 * Gives each operation kind its enumerator's name as text.
 */
#include "draw_engine/layer_opt/opt_enum.h"

QString layerOptTypeName(LayerOptType type) {
  // Without a default branch, a compiler that checks enum switches can report a newly added kind
  // that has no case here.
  switch (type) {
    case LayerOptType::Crop:
      return QStringLiteral("Crop");
    case LayerOptType::Adjust:
      return QStringLiteral("Adjust");
    case LayerOptType::Cutout:
      return QStringLiteral("Cutout");
    case LayerOptType::Filters:
      return QStringLiteral("Filters");
    case LayerOptType::Transform:
      return QStringLiteral("Transform");
    case LayerOptType::Reshape:
      return QStringLiteral("Reshape");
    case LayerOptType::Heal:
      return QStringLiteral("Heal");
    case LayerOptType::Blur:
      return QStringLiteral("Blur");
    case LayerOptType::Stamp:
      return QStringLiteral("Stamp");
    case LayerOptType::BoardResize:
      return QStringLiteral("BoardResize");
    case LayerOptType::Correction:
      return QStringLiteral("Correction");
  }
  // Reached by a value outside the enumerators; the result is a null string.
  return {};
}
