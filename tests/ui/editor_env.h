#pragma once
// A fresh application folder and an open project per test, and helpers to drive the editor's views.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "document_env.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "platform/image_picker.h"
#include "storage/path_utils.h"
#include "test_support.h"
#include "ui/common/color_picker.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/loading_overlay.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/toast.h"
#include "wait_until.h"

// Layer colours the editor tests tell apart.
inline const QColor kRed(220, 40, 40), kGreen(40, 200, 60), kBlue(40, 60, 220);

// The first descendant of a type (for view classes without their own meta-object).
template <typename T>
T* findTyped(const QObject* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(w)) return t;
  }
  return nullptr;
}

// Answers every pick with the path it was given, or none when it is empty, and remembers what it was asked.
class FixedImagePicker : public ImagePicker {
 public:
  explicit FixedImagePicker(QString path) : path_(std::move(path)) {}
  QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, std::optional<int> w,
                                                   std::optional<int> h) override {
    ++picks;
    asked = {source == ImageSource::gallery, w, h};
    if (path_.isEmpty()) co_return std::nullopt;
    co_return PickedFile(path_, w, h);
  }
  int picks = 0;
  struct Asked {
    bool gallery = false;
    std::optional<int> w, h;
  } asked;

 private:
  QString path_;
};

// Answers every colour pick with one answer, and remembers the start colour it was given.
class FixedColorPicker : public ColorPicker {
 public:
  explicit FixedColorPicker(std::optional<QColor> answer) : answer_(answer) {}
  QCoro::Task<std::optional<QColor>> pickColor(QWidget*, ColorPickerRequest request) override {
    started = request.startColor;
    co_return answer_;
  }
  std::optional<QColor> started;

 private:
  std::optional<QColor> answer_;
};

// The document tests' fresh folder, with the editor's pickers, overlay, toasts and dialog cleared after each test.
class EditorEnv : public DocumentEnv {
 protected:
  void TearDown() override {
    ImagePicker::setInstance(nullptr);
    ColorPicker::setInstance(nullptr);
    LoadingOverlay::dismiss();
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    DocumentEnv::TearDown();
    drainEvents();
    // after what the test left posted: a toast it shows late is gone too
    Toast::dismissAll();
  }

  // A new open project with a 400 × 300 board and image layers of the given colours, the last one current.
  static std::shared_ptr<Project> projectWith(std::vector<QColor> colours) {
    auto project = Project::create();
    setOpenProject(project);
    project->createBoard(QSizeF(400, 300));
    for (const QColor& c : colours) project->addImageLayer(solid(200, 150, c));
    if (colours.empty()) project->setCurrentLayer(0);
    settle(*project);
    return project;
  }

  // Lets the history's queued tasks and the list announcement run.
  static void settle(Project& project) {
    waitUntil([&] { return !project.unredoManager->isBusy(); });
    drainEvents();
  }

  // The layers bottom first, by their pixel colour at the centre (colour layers by their colour).
  static std::vector<QRgb> stack(const Project& project) {
    std::vector<QRgb> out;
    for (size_t i = 1; i < project.layers().size(); ++i) {
      const auto& l = project.layers()[i];
      if (auto* c = dynamic_cast<LayerColor*>(l.get())) {
        out.push_back(c->color().rgba());
      } else {
        const QImage image = l->getImage();
        out.push_back(image.pixel(image.width() / 2, image.height() / 2));
      }
    }
    return out;
  }

  // Chooses the entry of the open menu with the given text; false when there is none.
  static bool choose(QMenu* menu, const QString& text) {
    if (!menu) return false;
    for (QAction* a : menu->actions()) {
      if (a->text() == text) {
        a->trigger();
        menu->hide();
        return true;
      }
    }
    return false;
  }
};
