#pragma once
// Where a project keeps its layers' pixel files. The project and each of its image layers share one, so a
// layer writes into its own project's folder, also from an undo step of a project that is no longer open,
// and follows the folder when the first save moves it into the projects folder. UI thread only.

#include <QDir>
#include <QString>
#include <stdexcept>

#include "utils/path_utils.h"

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

 private:
  QString path_;
};
