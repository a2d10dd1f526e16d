#pragma once
// Where a project keeps its layers' pixel files. The project and each of its image layers share one, so a
// layer writes into its own project's folder, also from an undo step of a project that is no longer open,
// and follows the folder when the first save moves it into the projects folder. UI thread only.

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <stdexcept>
#include <vector>

#include "storage/path_utils.h"
#include "threads/pool.h"

class PixelFolder {
 public:
  explicit PixelFolder(QString path) : path_(QDir::cleanPath(path)) {}

  const QString& path() const { return path_; }
  // The path of a pixel file; throws std::logic_error for a name that is not a plain file name.
  QString filePath(const QString& name) const {
    const QString path = childPath(path_, name);
    if (path.isEmpty()) throw std::logic_error(("not a plain file name: " + name).toStdString());
    return path;
  }
  void moveTo(const QString& path) { path_ = QDir::cleanPath(path); }

  // The names of the pixel files that layers still alive hold, whatever holds the layer: the document, an
  // undo or redo step, an operation. A save keeps these files; a file no layer names can go.
  void hold(const QString& name) {
    if (!name.isEmpty()) ++held_[name];
  }
  void release(const QString& name) {
    const auto it = held_.find(name);
    if (it != held_.end() && --it.value() <= 0) held_.erase(it);
  }
  // The pixel files being written into the folder, whichever layer writes them: a save waits for every one
  // before it moves the folder or cleans it, so that no write lands in a folder that went or loses its file.
  void addWrite(tenvo::PoolFuture<void> write) {
    std::erase_if(writes_, [](const tenvo::PoolFuture<void>& w) { return w.isFinished(); });
    writes_.push_back(std::move(write));
  }
  std::vector<tenvo::PoolFuture<void>> writesUnderWay() const { return writes_; }

  QSet<QString> heldPaths() const {
    QSet<QString> paths;
    paths.reserve(held_.size());
    for (auto it = held_.cbegin(); it != held_.cend(); ++it) paths.insert(filePath(it.key()));
    return paths;
  }

 private:
  QString path_;
  QHash<QString, int> held_;
  std::vector<tenvo::PoolFuture<void>> writes_;
};
