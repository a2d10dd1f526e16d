#include "draw_engine/operate/operate.h"

#include <stdexcept>

#include "draw_engine/project/project.h"

std::shared_ptr<Project> gCurrentProject;

QImage fitImportImage(const QImage& image) {
  if (image.width() <= kMaxImportSide && image.height() <= kMaxImportSide) return image;
  return image.scaled(kMaxImportSide, kMaxImportSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithImage(QImage image) {
  if (image.isNull()) throw std::logic_error("createProjectWithImage: null image");
  auto project = Project::create();
  gCurrentProject = project;
  project->addImageLayer(fitImportImage(image));
  co_return project;
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithFile(ProjectInfo info) {
  std::shared_ptr<Project> project = co_await Project::loadFromProjectFile(std::move(info));
  gCurrentProject = project;
  co_return project;
}

QCoro::Task<std::shared_ptr<Project>> createProjectWithFileCopy(ProjectInfo info) {
  std::shared_ptr<Project> project = co_await Project::loadCopyFromProjectFile(std::move(info));
  gCurrentProject = project;
  co_return project;
}

QCoro::Task<void> createEmptyProject() {
  auto project = Project::create();
  gCurrentProject = project;
  project->createBoard(QSizeF(kEmptyProjectSide, kEmptyProjectSide));
  project->setCurrentLayer(0);
  co_return;
}

QCoro::Task<void> addImageToProject(QImage image) {
  if (!gCurrentProject) throw std::logic_error("addImageToProject: no open project");
  if (image.isNull()) throw std::logic_error("addImageToProject: null image");
  gCurrentProject->addImageLayer(fitImportImage(image));
  co_return;
}

QCoro::Task<void> addColorToProject(QColor color) {
  if (!gCurrentProject) throw std::logic_error("addColorToProject: no open project");
  gCurrentProject->addColorLayer(color);
  co_return;
}

void onChangeWindowSize() {
  if (gCurrentProject) gCurrentProject->onChangeWindowSize();
}
