/*
 * Tries the candidate asset folders in order and returns the first path that exists, so an earlier
 * folder hides the same file in a later one.
 */
#include "utils/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString assetFilePath(const QString& relative) {
  QStringList roots;
  // applicationDirPath() needs an application object; before one exists, the source tree is the
  // one folder searched.
  if (QCoreApplication::instance()) {
    const QString appDir = QCoreApplication::applicationDirPath();
    roots << appDir + "/assets" << appDir + "/../assets" << appDir + "/../share/tenvo/assets";
  }
  roots << QStringLiteral(TENVO_SOURCE_ASSETS);
  for (const QString& root : roots) {
    const QString path = QDir::cleanPath(root + '/' + relative);
    if (QFileInfo::exists(path)) return QFileInfo(path).absoluteFilePath();
  }
  return {};
}
