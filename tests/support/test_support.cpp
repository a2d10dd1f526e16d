#include "test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>

QString photoPath(const QString& name) {
  const QString path = QStringLiteral(TENVO_PHOTO_DIR "/") + name;
  if (!QFileInfo::exists(path)) ADD_FAILURE() << "missing test photo " << path.toStdString() << " (run scripts/setup)";
  return path;
}

QString fixturePath(const QString& name) { return QStringLiteral(TENVO_FIXTURE_DIR "/") + name; }
