#pragma once
// The home page's one-click shortcuts: each picks a picture, makes a project of it, opens the editor with an
// operation running on its layer and starts the operation's preset. UI thread only.

#include <QCoroTask>
#include <memory>

class LayerOptWidgetData;
class Project;
class QWidget;

class Shortcut {
 public:
  Shortcut() = delete;

  // Picks a picture and opens the editor on a new project of it with the entry's operation entered; none when
  // nothing was picked, the picture could not be read or the project not made (the last two are shown).
  static QCoro::Task<std::shared_ptr<Project>> createNewProjectWithLayerOpt(
      QWidget* context, std::shared_ptr<const LayerOptWidgetData> data);
  // Cut-out with its automatic removal started.
  static QCoro::Task<void> cutout(QWidget* context);
  // Blur, its mask editor's automatic removal started and the painted mask chosen.
  static QCoro::Task<void> blurBackground(QWidget* context);
  // Adjust, its mask editor's automatic removal started and greyscale at 100.
  static QCoro::Task<void> greyBackground(QWidget* context);
  // Filters with the reyes preset.
  static QCoro::Task<void> imageFilter(QWidget* context);
};
