#pragma once
// The export page (route "exportImages"): a preview of the open project, its save settings and Save, which
// renders the project, encodes it and writes the file the user names. UI thread only.

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "utils/image_save_param.h"

class Project;
class RoundButton;
class ImageSaveParamSetting;

// The export page's settings: the defaults at the first use, then kept for the rest of the run (not stored).
ImageSaveParam& exportImageParam();

// Renders the project at `size` (on white for JPEG) from a snapshot taken at the call, encodes it on the thread
// pool and writes it whole to `path` through a temporary file in its folder; an existing file is replaced only
// once the new one is complete. Throws std::runtime_error on failure.
QCoro::Task<void> exportProjectImage(std::shared_ptr<Project> project, ImageSaveParam param, QString path);

// Paints the project fitted into the view over the checkerboard.
class ExportPreview : public QWidget {
 public:
  explicit ExportPreview(std::shared_ptr<Project> project, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<Project> project_;
};

class ExportImagePage : public QWidget {
 public:
  // Fails with std::logic_error without an open project.
  explicit ExportImagePage(std::shared_ptr<Project> project, QWidget* parent = nullptr);

  RoundButton* saveButton() const { return saveButton_; }
  ImageSaveParamSetting* settings() const { return settings_; }
  // The last save; done when nothing runs.
  QCoro::Task<void> onSave();

 private:
  std::shared_ptr<Project> project_;
  RoundButton* saveButton_;
  ImageSaveParamSetting* settings_;
  bool saving_ = false;
};

void registerExportImageRoute();
