#pragma once
// The project list, the second tab of the home page: a grid of the saved projects, newest first, each a card
// with its thumbnail, name and date; a tap opens it, the card's menu renames, copies or deletes it. The
// list follows the projects the editor saves while it is shown. UI thread only.

#include <QCoroTask>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <vector>

#include "draw_engine/project/project_info.h"

class QLabel;
class MaxExtentGridLayout;
class PopupMenuWarp;

enum class ProjectAction { rename, copy, delete_ };

// One card: the thumbnail over the checkerboard, then the name, the date and the menu.
class ProjectView : public QWidget {
 public:
  ProjectView(ProjectInfo info, std::function<void()> onOpen, std::function<void(ProjectAction)> onAction,
              QWidget* parent = nullptr);
  const ProjectInfo& info() const { return info_; }
  QWidget* menuButton() const { return menuButton_; }
  PopupMenuWarp* menu() const { return menu_; }
  // The mark over the thumbnail of a project open in a window.
  QLabel* openMark() const { return openMark_; }
  void setShownOpen(bool open);
  bool hasThumbnail() const { return !info_.thumbImage.isNull(); }
  QRect thumbRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Tab stops at the card: Space or Enter opens the project; the menu button is the next stop.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QCoro::Task<void> loadThumb();

  ProjectInfo info_;
  std::function<void()> onOpen_;
  QWidget* menuButton_;
  PopupMenuWarp* menu_;
  QLabel* name_;
  QLabel* openMark_;
};

class ProjectList : public QScrollArea {
 public:
  explicit ProjectList(QWidget* parent = nullptr);
  ~ProjectList() override;

  const std::vector<ProjectInfo>& projectInfoList() const { return projectInfoList_; }
  std::vector<ProjectView*> cards() const;

  QCoro::Task<void> renameProject(int index);
  QCoro::Task<void> copyProject(int index);
  QCoro::Task<void> deleteProject(int index);
  QCoro::Task<void> loadProject(ProjectInfo info);

  void onProjectInfoCreated(const ProjectInfo& info);
  void onProjectInfoUpdated(const ProjectInfo& info);
  // Marks the cards of the projects open in a window; the list also does so every few seconds while shown.
  void refreshOpenMarks();

 private:
  void rebuild();
  // True (and the user told) when another window has the project open.
  bool refuseOpenElsewhere(const ProjectInfo& info);
  // By the bytes the file system knows the project by: names that aren't UTF-8 may show alike.
  int indexOf(const QByteArray& fsPath) const;

  std::vector<ProjectInfo> projectInfoList_;
  ListenerHandle createdListener_;
  ListenerHandle updatedListener_;
  QWidget* host_;
  MaxExtentGridLayout* grid_;
  QLabel* empty_;
};
