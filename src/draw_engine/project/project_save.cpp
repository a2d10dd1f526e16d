/*
 * Saves the open document to its project folder and reads one back. A save makes the thumbnail,
 * waits for the layers' pixel files, writes the main data file and then removes files that are no
 * longer named, in that order, so a failure part-way deletes nothing. Loading reads the layers in
 * their saved order into a new project and puts the previous one back as current if anything
 * fails. The asking variant wraps the save with the name question and the rename of a new project.
 * initProjectSave has to run first, since it sets the project pointer and the info that saving
 * uses.
 */
#include "draw_engine/project/project_save.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/store_prefix.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "draw_engine/utils/byte_store.h"
#include "platform/analytics.h"
#include "utils/log.h"
#include "utils/path_utils.h"

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

constexpr double kThumbSide = 200;

}  // namespace

QString getCurrentProjectSubDir(const QString& fileName) {
  if (!gCurrentProject) throw std::logic_error("no open project");
  const QString dir = QDir(gCurrentProject->projectInfo.path).filePath("LayerImage");
  // mkdir makes a single level, so the project's own folder must exist already.
  if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir)) throw std::runtime_error(("can't create " + dir).toStdString());
  if (fileName.isEmpty()) return dir;
  const QString path = childPath(dir, fileName);
  // childPath answers with an empty path for a name it does not accept, and that is treated as a
  // caller's error.
  if (path.isEmpty()) throw std::logic_error(("not a plain file name: " + fileName).toStdString());
  return path;
}

void ProjectSave::initProjectSave(Project* project, std::optional<ProjectInfo> info) {
  _project = project;
  if (info) {
    projectInfo = std::move(*info);
    // isNew decides whether saveToProjectFileWithConfrim asks for a name.
    isNew = false;
  } else {
    projectInfo = ProjectInfo::createdNew();
    isNew = true;
  }
}

QCoro::Task<void> ProjectSave::saveToProjectFile() {
  Project& project = *_project;
  if (project.layers().empty()) throw std::logic_error("saveToProjectFile: the project has no board");
  // A copy of the list, because the function suspends several times. Layers added or removed
  // meanwhile can't make the stored count disagree with the entries.
  const std::vector<std::shared_ptr<Layer>> layers = project.layers();
  const QSizeF boardSize = layers.front()->size;

  // 1. The thumbnail: the longer side 200 pixels. Its file is written while the rest goes on.
  const double s = std::min(kThumbSide / boardSize.width(), kThumbSide / boardSize.height());
  // The smaller ratio keeps the proportions: 1000 by 500 gives min(0.2, 0.4) = 0.2 and a thumbnail
  // of 200 by 100.
  QImage thumb = co_await project.genImage(QSizeF(boardSize.width() * s, boardSize.height() * s));
  QCoro::Task<void> thumbWritten = projectInfo.setThumb(thumb);

  std::exception_ptr error;
  try {
    // 2. Every pixel file that "main" will name is complete on disk before "main" names it.
    for (const auto& layer : layers) {
      if (auto image = std::dynamic_pointer_cast<LayerImage>(layer)) co_await image->waitFileWritten();
    }
  } catch (...) {
    // The error is held, not thrown, because the thumbnail's write is still running and must be
    // awaited first, and a catch block can't contain co_await.
    error = std::current_exception();
  }

  // Collects the paths that the clean-up must spare; each layer adds its own once it has been
  // written.
  QSet<QString> kept{projectInfo.mainDataPath, projectInfo.thumbPath};
  if (!error) {
    try {
      // 3. "main" goes to a temporary file and replaces the old one only once complete.
      ByteStore store(projectInfo.mainDataPath, ByteStoreMode::writeOnly);
      store.write("ver", IntToBuff::toBuffer(1));
      store.write("layerCount", IntToBuff::toBuffer(qint64(layers.size())));
      for (size_t i = 0; i < layers.size(); ++i) {
        {
          // Both sides build the same prefix from the position, so the stored order is the
          // stacking order. The scope ends the prefix before the next layer starts.
          StorePrefix prefix(store, "layer_" + QString::number(i));
          co_await layers[i]->genBufferTo(store);
        }
        layers[i]->addKeepFilePathOnSave(kept);
      }
      store.release();
    } catch (...) {
      error = std::current_exception();
    }
  }

  try {
    co_await thumbWritten;
  } catch (...) {
    // An earlier error is kept, since it is the one that stopped the save.
    if (!error) error = std::current_exception();
  }
  // Leaving here keeps savedOnce as it was and skips the clean-up, so the files of the last good
  // save remain.
  if (error) std::rethrow_exception(error);
  savedOnce = true;

  // 4. Only now that "main" is in place do the files it no longer names go.
  const QFileInfo dir(projectInfo.path);
  bool inside = false;
  try {
    // absolutePath is the folder that holds the project, so just direct children of the projects
    // folder are cleaned, and a symbolic link is not. If the projects path can't be had, inside
    // stays false and nothing is deleted.
    inside = !dir.isSymLink() && QDir::cleanPath(dir.absolutePath()) == QDir::cleanPath(appProjectPath());
  } catch (const std::logic_error&) {
  }
  if (inside) {
    co_await cleanDirExclude(projectInfo.path, kept);
  } else {
    tenvo::log("no clean-up of " + projectInfo.path + ": not in the projects folder");
  }
}

QCoro::Task<std::shared_ptr<Project>> ProjectSave::loadFromProjectFile(ProjectInfo info) {
  const std::shared_ptr<Project> previous = gCurrentProject;
  std::shared_ptr<Project> project = Project::create(info);
  try {
    ByteStore store(info.mainDataPath, ByteStoreMode::readOnly);
    co_await store.loadFromFile();
    const qint64 count = store.readInt("layerCount");
    // Checked before the loop, so a damaged count can't start a long run of reads.
    if (count < 1 || count > Project::kMaxLayerCount) fail(QString("layerCount: %1 is out of range").arg(count));
    std::vector<std::shared_ptr<Layer>> layers;
    for (qint64 i = 0; i < count; ++i) {
      const QString prefix = "layer_" + QString::number(i);
      std::shared_ptr<Layer> layer;
      {
        StorePrefix scope(store, prefix);
        const bool board = store.readString("type") == layerTypeName(LayerType::board);
        if (i == 0 && !board) fail(prefix + ".type: layer 0 is not the board");
        if (i > 0 && board) fail(prefix + ".type: a second board");
        layer = co_await Layer::fromByteStore(store);
      }
      layers.push_back(layer);
    }
    // The layers are handed over once all of them have been read, so the project is not filled
    // with part of a document.
    project->openLayers(std::move(layers));
    project->curLayerIndexNt.set(0);
    store.release();
    project->isNew = false;
  } catch (...) {
    // The project that was open stays open; the half-read one never becomes the document.
    gCurrentProject = previous;
    throw;
  }
  co_return project;
}

// Answers false when the user backs out, and true when the project was saved or discarded. Errors
// are logged and passed on to the caller.
QCoro::Task<bool> ProjectSave::saveToProjectFileWithConfrim(ProjectNameAsker ask) {
  try {
    if (isNew) {
      if (!ask) throw std::logic_error("a new project is saved only after asking its name");
      const SaveAnswer answer = co_await ask(projectInfo.projectName);
      const SaveAction action = answer.action;
      const QString chosen = answer.name;
      if (action == SaveAction::none) co_return false;
      if (action == SaveAction::discard) {
        const ProjectInfo doomed = projectInfo;
        doomed.remove();
        co_return true;
      }
      // Saved under the present name first, so a failed save renames nothing. If the rename fails,
      // isNew stays true and the next save asks again.
      co_await saveToProjectFile();
      // Keeping the present name is no replacement, although that name may be in the list itself:
      // "A" to "A" gives false, "A" to an existing "B" gives true.
      const bool replace = chosen != projectInfo.projectName && getExistProjectNames().contains(chosen);
      ProjectInfo renamed = co_await projectInfo.rename(chosen, replace);
      projectInfo = renamed;
      isNew = false;
      ProjectInfo::createdNotifiy(projectInfo);
      analytics().event("ExportImage", {{"type", "saveProject"}, {"result", "true"}});
      co_return true;
    }
    co_await saveToProjectFile();
    // Read again after the save, as writing and removing files changes the folder's time.
    projectInfo.modified = QFileInfo(projectInfo.path).lastModified();
    ProjectInfo::updatedNotifiy(projectInfo);
    co_return true;
  } catch (const std::exception& e) {
    tenvo::log("save failed: " + QString::fromUtf8(e.what()));
    throw;
  }
}
