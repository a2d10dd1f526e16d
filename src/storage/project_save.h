#pragma once
// The storage part of a Project: its directory, saving it there and reading it back. UI thread only.

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "storage/project_info.h"
#include "texts/failure.h"

class Layer;
class PixelFolder;
class Project;
class ProjectLock;

// A save in place found another folder, or none, where the project's folder was: it was moved, renamed or
// replaced behind the program. Nothing was written; the work can still be saved as a new project.
class ProjectFolderMoved : public tenvo::Failure {
 public:
  ProjectFolderMoved();
};

// What the user answered when a new project was to be saved.
enum class SaveAction { none, discard, save };
struct SaveAnswer {
  SaveAction action = SaveAction::none;
  // The chosen name when the answer is save.
  QString name;
  // The user agreed to replace the project of that name; without it a taken name fails the save.
  bool replace = false;
};
// Told while a large project opens: `done` of its `total` layers are read.
using LoadProgress = std::function<void(qint64 done, qint64 total)>;

// Asks the user for the name of a new project, given its present name.
using ProjectNameAsker = std::function<QCoro::Task<SaveAnswer>(QString projectName)>;

class ProjectSave {
 public:
  Project* _project = nullptr;
  ProjectInfo projectInfo{QString()};
  // Made new in this run and not yet saved under a name.
  bool isNew = true;
  // A copy of a project another window has open: its saves make a new project, never that one.
  bool isReadOnlyCopy = false;
  // Where the project's image layers keep their pixel files: a scratch folder of this run until a new
  // project's first save moves it into the projects folder, then the project folder's "LayerImage".
  std::shared_ptr<PixelFolder> pixelFolder;

  // Without a record the project gets a scratch folder and the record of its proposed directory, which
  // is made by the first save; with one the project is bound to that directory. Either way the folder's
  // lock is taken (ProjectInUse when another window has it open).
  void initProjectSave(Project* project, std::optional<ProjectInfo> info);

  // All or nothing: either the previous "main", "thumb" and the pixel files it names stay exactly as they
  // were, or the new ones are all in place. Everything is written to temporary files first and "main" is
  // renamed last; what was renamed before a later step failed is put back, and what a save that was cut
  // short left behind is put right by the next save or load. A new project's first save builds the whole
  // directory in its scratch folder and moves it into the projects folder in one step. After a save the
  // other files of the directory are deleted. Throws std::runtime_error when anything could not be written.
  QCoro::Task<void> saveToProjectFile();
  // The first save of a new project, into the projects folder under `name` (taking the place of the
  // project of that name with `replace`); a project saved before is saved in place and renamed.
  QCoro::Task<void> saveNewAs(QString name, bool replace);
  // Saves the document as a new project `name` in the projects folder (taking the place of the project of that
  // name with `replace`), away from the directory it came from, which may be gone: the image layers' pixels
  // are written anew from memory. The directory it came from is left as it is.
  QCoro::Task<void> saveAsNewProject(QString name, bool replace);
  // Drops a new project's work: its scratch folder, or the directory a save gave it.
  QCoro::Task<void> discardNew();
  // A new project read from the directory; it becomes the current project. On failure the project that
  // was current before stays current and the error (naming the damaged key or file) is rethrown.
  // Opening clears what earlier sessions left in the folder that its "main" doesn't name. A folder that is a
  // link is refused; one another window has open throws ProjectInUse. A project of at least kProgressPixels tells
  // `progress` before its first layer and after each.
  static QCoro::Task<std::shared_ptr<Project>> loadFromProjectFile(ProjectInfo info, LoadProgress progress = {});
  static constexpr qint64 kProgressPixels = qint64(16) << 20;
  // A new project holding a copy of the saved one, read without touching its folder (for a project another
  // window has open); saving it makes a new project, "<name>-copy" unless the user names it otherwise.
  static QCoro::Task<std::shared_ptr<Project>> loadCopyFromProjectFile(ProjectInfo info, LoadProgress progress = {});
  // When the editor is left: a new project is asked its name first (the widget side shows the dialog); discard
  // deletes its folder. True when the editor may be left; false when the question was closed. A failed save
  // throws, for the caller to show.
  QCoro::Task<bool> saveToProjectFileWithConfrim(ProjectNameAsker ask);

  // The directory has been given its "main" by a save in this run.
  bool savedOnce = false;
  // The pixel files are still in the scratch folder: the project has no directory yet.
  bool inScratch() const { return inScratch_; }
  // Lets other windows open the project; the next save takes the lock again first.
  void releaseLock();

 protected:
  ~ProjectSave();

 private:
  QCoro::Task<void> saveFirst(QString target, bool replace);
  QCoro::Task<void> saveInPlace();

  QString lockedFolder() const;
  // Remembers which folder the project's directory is (device and inode), as it is bound to it.
  void noteFolder();
  QCoro::Task<void> cleanOnLeaving();

  bool inScratch_ = false;
  std::shared_ptr<ProjectLock> lock_;
  // The device and inode of the project's directory.
  std::pair<quint64, quint64> folderId_{0, 0};
};

// Puts right what a save that was cut short (the program killed, the machine off) left in a project
// directory: the thumbnail that went with the "main" in place is put back and temporary files are deleted.
void recoverInterruptedSave(const QString& dir);
// The pixels opening the project takes from the load's budget: its image layers', each pixel file once.
qint64 pixelsToLoad(const Project& project);
// Whether a step that adds `added` pixels and drops `dropped` keeps the project within what opening it may take.
bool fitsLoadBudget(const Project& project, qint64 added, qint64 dropped = 0);
// The same; when not, the user is told with `refusal` (its %1 the budget in megapixels) and the step is to be refused:
// anything saved opens again.
bool withinLoadBudget(const Project& project, qint64 added, qint64 dropped = 0,
                      tenvo::Sentence refusal = &S::projectStepTooLarge);
// The pixels of an image layer; 0 for other kinds.
qint64 imagePixelsOf(const Layer& layer);
// The thumbnail size of a board: the longer side 200 pixels, no side below 1.
QSize thumbSizeOf(QSizeF board);
