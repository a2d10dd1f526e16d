/*
 * Keeps one shared pointer to the open project and replaces it whenever a project is created or
 * loaded. The add functions work on the project they are handed and never consult that pointer.
 */
#include "draw_engine/operate/operate.h"

#include <stdexcept>

#include "draw_engine/project/project.h"

namespace {

std::shared_ptr<Project> gCurrentProject;

}  // namespace

std::shared_ptr<Project> openProject() { return gCurrentProject; }

void setOpenProject(std::shared_ptr<Project> project) { gCurrentProject = std::move(project); }

QImage fitImportImage(const QImage& image) {
  if (image.width() <= kMaxImportSide && image.height() <= kMaxImportSide) return image;
  // An 8192 × 4096 picture becomes 4096 × 2048; smaller ones are not enlarged.
  return image.scaled(kMaxImportSide, kMaxImportSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithImage(QImage image) {
  if (image.isNull()) throw std::logic_error("createProjectWithImage: null image");
  auto project = Project::create();
  // Set before the layer goes in, so openProject already answers the new project while the layer
  // is being added. The null check above comes first and leaves the previous project open.
  gCurrentProject = project;
  project->addImageLayer(fitImportImage(image));
  co_return project;
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithFile(ProjectInfo info, LoadProgress progress) {
  std::shared_ptr<Project> project = co_await Project::loadFromProjectFile(std::move(info), std::move(progress));
  // Reached only once the load has succeeded; until then openProject still gives the earlier
  // project.
  gCurrentProject = project;
  co_return project;
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithFileCopy(ProjectInfo info, LoadProgress progress) {
  std::shared_ptr<Project> project = co_await Project::loadCopyFromProjectFile(std::move(info), std::move(progress));
  gCurrentProject = project;
  co_return project;
}

QCoro::Task<void> createEmptyProject() {
  auto project = Project::create();
  gCurrentProject = project;
  project->createBoard(QSizeF(kEmptyProjectSide, kEmptyProjectSide));
  project->setCurrentLayer(0);
  // Nothing here is awaited, so this statement is what makes the function a coroutine.
  co_return;
}

QCoro::Task<void> addImageToProject(std::shared_ptr<Project> project, QImage image) {
  // Inside a coroutine the exception is kept in the task and surfaces when the caller awaits it.
  if (!project) throw std::logic_error("addImageToProject: no open project");
  if (image.isNull()) throw std::logic_error("addImageToProject: null image");
  project->addImageLayer(fitImportImage(image));
  co_return;
}

QCoro::Task<void> addColorToProject(std::shared_ptr<Project> project, QColor color) {
  if (!project) throw std::logic_error("addColorToProject: no open project");
  project->addColorLayer(color);
  co_return;
}

void onChangeWindowSize() {
  if (gCurrentProject) gCurrentProject->onChangeWindowSize();
}
