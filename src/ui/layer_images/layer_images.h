#pragma once
// The editor page (route "layerImages"): the top bar, the canvas area and the bottom bar over the current
// project, Control+Z and Control+Y while the page has focus, and the save before the page may close.
// UI thread only.

#include <QWidget>
#include <memory>

#include "ui/navigator.h"

class EditorBottomBar;
class EditorMainArea;
class Project;
class QAbstractButton;
class QLabel;
class QShortcut;

// The bar over the editor: the home button, the title "Tenvo" and the Export button.
class EditorTopAppBar : public QWidget {
 public:
  static constexpr int kHeight = 42;

  // `readOnlyCopy` shows the mark of a copy of a project another window has open.
  EditorTopAppBar(std::function<void()> onHome, std::function<void()> onExport, bool readOnlyCopy = false,
                  QWidget* parent = nullptr);
  QAbstractButton* homeButton() const { return home_; }
  QAbstractButton* exportButton() const { return export_; }
  // "Read-only copy" beside the home button, or null.
  QLabel* copyMark() const { return copyMark_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QAbstractButton* home_;
  QAbstractButton* export_;
  QLabel* copyMark_ = nullptr;
};

class LayerImages : public QWidget, public PopGuard {
 public:
  // Works on the current project, which must be open.
  explicit LayerImages(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerImages() override;

  const std::shared_ptr<Project>& project() const { return project_; }
  EditorTopAppBar* topBar() const { return topBar_; }
  EditorMainArea* mainArea() const { return mainArea_; }
  EditorBottomBar* bottomBar() const { return bottomBar_; }

  // The back guard: saves the project (asking a new one for its name) and answers whether the page may close.
  QCoro::Task<bool> willPop() override;
  // Asks the navigator to close the page, through the back guard.
  void requestClose();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  std::shared_ptr<Project> project_;
  EditorTopAppBar* topBar_;
  EditorMainArea* mainArea_;
  EditorBottomBar* bottomBar_;
  QShortcut* undoKey_;
  QShortcut* redoKey_;
  // Escape: what the running operation's ✗ does
  QShortcut* cancelKey_;
  bool closing_ = false;
};

// Registers the page under its route name.
void registerLayerImagesRoute();
