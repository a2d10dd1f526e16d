#pragma once
// The layer kinds the layers panel offers, and its add, copy, merge and harmonise actions. UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "draw_engine/layer/layer.h"
#include "ui/icons/icon_glyph.h"

class Project;
class QWidget;

// A layer kind as the panel shows it.
struct LayerMeta {
  QString name;
  IconGlyph icon;
  // Adds a layer of the kind to the project; none when the user cannot add one.
  std::function<void(QWidget* context, std::shared_ptr<Project> project)> addAction;
};

// board, image and color, made at first use.
const std::map<LayerType, LayerMeta>& layerMetaList();

// Picks a picture and adds it as an image layer of the project, with the loading overlay around the decoding.
// A cancelled pick or a file that is not an image changes nothing.
QCoro::Task<void> onAddImage(QWidget* context, std::shared_ptr<Project> project);
// Asks for a colour and adds a colour layer of it; a dismissed dialog changes nothing.
QCoro::Task<void> onAddFilling(QWidget* context, std::shared_ptr<Project> project, QColor startColor);
// Merges two layers; a merge that fails or is refused is shown.
QCoro::Task<void> mergeLayersReported(std::shared_ptr<Project> project, int first, int second);
// Both are image layers, the ones a colour transfer works on.
bool canHarmonize(const Project& project, int referenceIndex, int index);
// Recolours a layer after another one; the loading overlay stays up until the colour transfer has ended either
// way, and a failure is shown (in the user's language when either layer has no picture).
QCoro::Task<void> harmonizeWithOverlay(std::shared_ptr<Project> project, int referenceIndex, int index);
// The icon of that name in the material set.
IconGlyph layerIcon(const char* name);
