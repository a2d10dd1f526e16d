#pragma once
// The row of ratio-preset tiles that the crop and the board resize show under the canvas. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/utils/size_ration.h"
#include "ui/common/custom_paint_button.h"
#include "utils/notifier.h"

using RationTiles = CustomPaintButtonList<SizeRationPtr>;

// One tile per preset with its name and icon; the selected tile carries a refresh icon. A tap on the selected
// tile calls onReselect, on another tile onSelect.
std::unique_ptr<RationTiles> makeRationTiles(const SizeRationList& items,
                                             std::shared_ptr<Notifier<SizeRationPtr>> currentNt,
                                             std::function<void(const SizeRationPtr&)> onReselect,
                                             std::function<void(const SizeRationPtr&)> onSelect);
