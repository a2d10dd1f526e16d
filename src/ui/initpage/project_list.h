#pragma once
// The project list, the second tab of the home page: a grid of the saved projects, newest first, each a card
// with its thumbnail, name and date; a tap opens it, the card's menu renames, copies or deletes it. The
// list follows the projects the editor saves while it is shown. Only the rows in view have cards, made as they
// scroll in, so that thousands of projects cost no more than a screenful. UI thread only.

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QHash>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <vector>

#include "storage/project_info.h"

class QLabel;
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
  QLabel* nameLabel() const { return name_; }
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
  // The cards of the rows in view (and a row either side), in list order.
  std::vector<ProjectView*> cards() const;

  QCoro::Task<void> renameProject(int index);
  QCoro::Task<void> copyProject(int index);
  QCoro::Task<void> deleteProject(int index);
  QCoro::Task<void> loadProject(ProjectInfo info);

  void onProjectInfoCreated(const ProjectInfo& info);
  void onProjectInfoUpdated(const ProjectInfo& info);
  // Takes the project out of the list (it was deleted); only the cards after it move.
  void onProjectRemoved(const QByteArray& fsPath);
  // Marks the cards of the projects open in a window; the list also does so as their folders' locks come and go.
  void refreshOpenMarks();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The list changed: the content's height follows, and the cards in view.
  void rebuild();
  // Makes, moves and drops cards so that exactly the rows in view have them.
  void placeCards();
  ProjectView* makeCard(const ProjectInfo& info);
  QCoro::Task<void> refreshOpenMark(QByteArray fsPath);
  // True (and the user told) when another window has the project open.
  bool refuseOpenElsewhere(const ProjectInfo& info);
  // By the bytes the file system knows the project by: names that aren't UTF-8 may show alike.
  int indexOf(const QByteArray& fsPath) const;

  std::vector<ProjectInfo> projectInfoList_;
  // The index of each project in the list, by its bytes.
  QHash<QByteArray, int> indexByPath_;
  // The cards made, by the project's bytes, and the index each shows.
  QHash<QByteArray, ProjectView*> cards_;
  ListenerHandle createdListener_;
  ListenerHandle updatedListener_;
  QWidget* host_;
  QLabel* empty_;
  // The folders of the cards in view: a lock made or let go there changes the folder.
  QFileSystemWatcher folders_;
};
