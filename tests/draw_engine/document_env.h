#pragma once
// A fresh application folder per test, and helpers for the document tests.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include "draw_engine/layer/layer.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "storage/path_utils.h"

class DocumentEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    setAppSupportPath(tmp_.path());
    setOpenProject(nullptr);
  }
  void TearDown() override {
    setOpenProject(nullptr);
    settle();
  }

  // Lets the background file work finish.
  static void settle() { QThreadPool::globalInstance()->waitForDone(); }

  static QString projectsDir() { return appProjectPath(); }

  static QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
  }

  static QStringList pixelFiles(const Project& p) {
    return QDir(p.pixelFolder->path()).entryList(QDir::Files | QDir::Hidden);
  }

  // A premultiplied RGBA image filled with one colour.
  static QImage solid(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(c);
    return image;
  }

  QTemporaryDir tmp_;
};
