#pragma once
// The storage part of a Project: its directory, saving it there and reading it back. UI thread only.

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "draw_engine/project/project_info.h"

class Project;

// What the user answered when a new project was to be saved.
enum class SaveAction { none, discard, save };
struct SaveAnswer {
  SaveAction action = SaveAction::none;
  // The chosen name when the answer is save.
  QString name;
};
// Asks the user for the name of a new project, given its present name.
using ProjectNameAsker = std::function<QCoro::Task<SaveAnswer>(QString projectName)>;

class ProjectSave {
 public:
  Project* _project = nullptr;
  ProjectInfo projectInfo{QString()};
  // Made new in this run and not yet saved under a name.
  bool isNew = true;

  // Without a record a new project directory is made; with one the project is bound to it.
  void initProjectSave(Project* project, std::optional<ProjectInfo> info);

  // Writes "thumb", the pixel files still being written and "main" (each through a temporary file, so a
  // failure keeps the previous project), then deletes the other files of the directory. Throws
  // std::runtime_error when anything could not be written.
  QCoro::Task<void> saveToProjectFile();
  // A new project read from the directory; it becomes the current project. On failure the project that
  // was current before stays current and the error (naming the damaged key or file) is rethrown.
  static QCoro::Task<std::shared_ptr<Project>> loadFromProjectFile(ProjectInfo info);
  // When the editor is left: a new project is asked its name first (the widget side shows the dialog); discard
  // deletes its folder. True when the editor may be left; false when the question was closed. A failed save
  // throws, for the caller to show.
  QCoro::Task<bool> saveToProjectFileWithConfrim(ProjectNameAsker ask);

  // The directory has been given its "main" by a save in this run.
  bool savedOnce = false;

 protected:
  ~ProjectSave() = default;
};

// The open project's "LayerImage" folder (made when missing), or the path of `fileName` in it. Throws
// std::logic_error without an open project, and for a name that is not a plain file name.
QString getCurrentProjectSubDir(const QString& fileName = {});
