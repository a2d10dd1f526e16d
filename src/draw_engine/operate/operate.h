#pragma once
// The entry points through which the pages reach the document: new projects, opening a saved one, adding
// layers, and the window-size change. UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <memory>

#include "storage/project_info.h"
#include "storage/project_save.h"

class Project;

// The open project, or null before the first one is made: the one project the functions below work on. The
// pages are handed it when they are made; nothing else looks it up.
std::shared_ptr<Project> openProject();
// Makes the project the open one; null closes it.
void setOpenProject(std::shared_ptr<Project> project);

inline constexpr int kEmptyProjectSide = 2048;
// Larger pictures are scaled down to fit this square when they come in.
inline constexpr int kMaxImportSide = 4096;

// The image, or the image scaled down (aspect kept) to fit kMaxImportSide × kMaxImportSide.
QImage fitImportImage(const QImage& image);

// A new project whose board is the image's size, holding the image as layer 1. Throws std::logic_error
// for a null image.
QCoro::Task<std::shared_ptr<Project>> createProjectWithImage(QImage image);
// The saved project read from its directory, a large one telling `progress` as its layers are read. On failure
// the project that was open stays open.
QCoro::Task<std::shared_ptr<Project>> createProjectWithFile(ProjectInfo info, LoadProgress progress = {});
// A new project holding a copy of the saved one, its folder left alone (it is open in another window).
QCoro::Task<std::shared_ptr<Project>> createProjectWithFileCopy(ProjectInfo info, LoadProgress progress = {});
// A new project of an empty 2048 × 2048 board.
QCoro::Task<void> createEmptyProject();
// Throw std::logic_error without a project.
QCoro::Task<void> addImageToProject(std::shared_ptr<Project> project, QImage image);
QCoro::Task<void> addColorToProject(std::shared_ptr<Project> project, QColor color);
// Tells the open project, if any, that the window size changed.
void onChangeWindowSize();
