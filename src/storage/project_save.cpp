#include "storage/project_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/layer_load.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/layer/store_prefix.h"
#include "draw_engine/project/project.h"
#include "draw_engine/user_notice.h"
#include "platform/analytics.h"
#include "storage/byte_store.h"
#include "storage/file_ops.h"
#include "storage/path_utils.h"
#include "storage/project_lock.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "utils/log.h"

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

constexpr double kThumbSide = ProjectInfo::kThumbMaxSide;
const QString kPixelDir = QStringLiteral("LayerImage");

QByteArray encoded(const QString& s) { return QFile::encodeName(s); }

// The names of one save's files beside "main" and "thumb".
struct SaveNames {
  explicit SaveNames(const QString& id)
      : newMain(".main." + id + ".new"),
        newThumb(".thumb." + id + ".new"),
        oldThumb(".thumb." + id + ".old"),
        noThumb(".thumb." + id + ".none"),
        oldMain(".main." + id + ".old") {}
  QString newMain, newThumb, oldThumb, noThumb, oldMain;
};

bool existsIn(int folder, const QString& name, struct stat* st = nullptr) {
  struct stat own {};
  return ::fstatat(folder, encoded(name).constData(), st ? st : &own, AT_SYMLINK_NOFOLLOW) == 0;
}

void unlinkIn(int folder, const QString& name) { ::unlinkat(folder, encoded(name).constData(), 0); }

using FolderId = std::pair<quint64, quint64>;

std::optional<FolderId> folderIdOf(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return std::nullopt;
  return FolderId{quint64(st.st_dev), quint64(st.st_ino)};
}

// The folder at `dir`, when it is the one the project was bound to.
Fd openOwnFolder(const QString& dir, FolderId id, FileFault* fault) {
  Fd folder = openFolder(dir, fault);
  if (folder && folderIdOf(folder.get()) != std::optional<FolderId>(id)) return {};
  return folder;
}

// Puts the new "thumb" and then the new "main" in place. The old thumbnail is kept under a second name (or
// a marker says there was none) until "main" is in place, so that a failure, or the next save or load after
// a crash, can put it back. The old "main" is kept as well until the folder is synced: a sync that fails puts
// the old project back and fails the save. Any thread.
FileFault commitSave(const QString& dir, const SaveNames& names, FolderId id, bool* moved) {
  FileFault fault;
  const Fd folder = openOwnFolder(dir, id, &fault);
  *moved = !folder;
  if (!folder) return fault;
  const int fd = folder.get();
  const QString thumbPath = QDir(dir).filePath("thumb");
  struct stat st {};
  const bool hadThumb = existsIn(fd, "thumb", &st);
  if (hadThumb && !S_ISREG(st.st_mode))
    return {FileFault::Kind::replace, thumbPath, S_ISDIR(st.st_mode) ? EISDIR : EEXIST};
  if (hadThumb) {
    if (::linkat(fd, "thumb", fd, encoded(names.oldThumb).constData(), 0) != 0)
      return {FileFault::Kind::replace, thumbPath, errno};
  } else {
    const int marker = ::openat(fd, encoded(names.noThumb).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (marker < 0) return {FileFault::Kind::replace, thumbPath, errno};
    ::close(marker);
  }
  const QString mainPath = QDir(dir).filePath("main");
  const bool hadMain = existsIn(fd, "main", &st) && S_ISREG(st.st_mode);
  auto dropKept = [&] {
    unlinkIn(fd, hadThumb ? names.oldThumb : names.noThumb);
    if (hadMain) unlinkIn(fd, names.oldMain);
  };
  if (hadMain && ::linkat(fd, "main", fd, encoded(names.oldMain).constData(), 0) != 0) {
    const int err = errno;
    dropKept();
    return {FileFault::Kind::replace, mainPath, err};
  }
  if (const int err = syncFolder(fd)) {
    dropKept();
    return {FileFault::Kind::write, mainPath, err};
  }
  auto undoThumb = [&] {
    if (hadThumb) {
      ::renameat(fd, encoded(names.oldThumb).constData(), fd, "thumb");
    } else {
      unlinkIn(fd, "thumb");
      unlinkIn(fd, names.noThumb);
    }
    syncFolder(fd);
  };
  if (!renameIn(fd, names.newThumb, "thumb", dir, &fault)) {
    dropKept();
    return fault;
  }
  if (!renameIn(fd, names.newMain, "main", dir, &fault)) {
    undoThumb();
    if (hadMain) unlinkIn(fd, names.oldMain);
    return fault;
  }
  if (const int err = syncFolder(fd)) {
    // the disk may hold neither: the old project goes back in place
    if (hadMain) {
      ::renameat(fd, encoded(names.oldMain).constData(), fd, "main");
    } else {
      unlinkIn(fd, "main");
    }
    undoThumb();
    return {FileFault::Kind::write, mainPath, err};
  }
  dropKept();
  return {};
}

void removeSaveFiles(const QString& dir, const SaveNames& names) {
  FileFault fault;
  const Fd folder = openFolder(dir, &fault);
  if (!folder) return;
  unlinkIn(folder.get(), names.newMain);
  unlinkIn(folder.get(), names.newThumb);
}

// A project folder of a run's scratch area: .scratch/run-<id>/<id>.
bool isScratchFolder(const QString& path) {
  const QFileInfo info(path);
  const QDir run = info.dir();
  QDir root = run;
  return !info.isSymLink() && isUuidText(info.fileName()) && run.dirName().startsWith("run-") && root.cdUp() &&
         root.dirName() == ".scratch";
}

}  // namespace

qint64 imagePixelsOf(const Layer& layer) {
  if (!dynamic_cast<const LayerImage*>(&layer)) return 0;
  return qint64(std::llround(layer.size().width())) * qint64(std::llround(layer.size().height()));
}

qint64 pixelsToLoad(const Project& project) {
  QSet<QString> files;
  qint64 total = 0;
  for (const auto& layer : project.layers()) {
    const auto* image = dynamic_cast<const LayerImage*>(layer.get());
    if (!image || files.contains(image->filePath())) continue;
    files.insert(image->filePath());
    total += imagePixelsOf(*image);
  }
  return total;
}

bool fitsLoadBudget(const Project& project, qint64 added, qint64 dropped) {
  return pixelsToLoad(project) - dropped + added <= LayerLoad::budgetPixels();
}

bool withinLoadBudget(const Project& project, qint64 added, qint64 dropped, tenvo::Sentence refusal) {
  if (fitsLoadBudget(project, added, dropped)) return true;
  noticeFailure(tenvo::fillSentence(refusal, {QString::number(LayerLoad::budgetPixels() / 1000000)}));
  return false;
}

QSize thumbSizeOf(QSizeF board) {
  const double s = std::min(kThumbSide / board.width(), kThumbSide / board.height());
  return QSize(std::max(1, int(std::lround(board.width() * s))), std::max(1, int(std::lround(board.height() * s))));
}

void recoverInterruptedSave(const QString& dir) {
  FileFault fault;
  const Fd folder = openFolder(dir, &fault);
  if (!folder) return;
  const int fd = folder.get();
  const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : entries) {
    const bool old = name.startsWith(".thumb.") && name.endsWith(".old");
    const bool none = name.startsWith(".thumb.") && name.endsWith(".none");
    if (!old && !none) continue;
    const QString id = name.mid(7, name.size() - 7 - (old ? 4 : 5));
    const SaveNames names(id);
    if (existsIn(fd, names.newMain)) {
      // "main" was not replaced: the thumbnail goes back to the one that goes with it.
      if (old) {
        ::renameat(fd, encoded(name).constData(), fd, "thumb");
      } else {
        unlinkIn(fd, "thumb");
      }
    }
    unlinkIn(fd, name);
  }
  for (const QString& name : entries) {
    // Temporary files of a save: ".main.<id>.new", ".thumb.<id>.new" and what became of them half-written.
    const bool saveFile = name.startsWith('.') && (name.endsWith(".new") || name.endsWith(".tmp") ||
                                                   (name.startsWith(".main.") && name.endsWith(".old")));
    if (saveFile) unlinkIn(fd, name);
  }
  syncFolder(fd);
}

ProjectFolderMoved::ProjectFolderMoved() : tenvo::Failure(&S::projectFolderMoved) {}

ProjectSave::~ProjectSave() {
  // A project dropped before its first save leaves nothing behind.
  if (!inScratch_ || !pixelFolder) return;
  const QString scratch = QFileInfo(pixelFolder->path()).absolutePath();
  try {
    if (isScratchFolder(scratch)) QDir(scratch).removeRecursively();
  } catch (const std::exception& e) {
    tenvo::log(QString("scratch folder not removed: ") + e.what());
  }
}

void ProjectSave::initProjectSave(Project* project, std::optional<ProjectInfo> info) {
  _project = project;
  if (info) {
    projectInfo = std::move(*info);
    isNew = false;
    inScratch_ = false;
    pixelFolder = std::make_shared<PixelFolder>(QDir(projectInfo.path).filePath(kPixelDir));
  } else {
    projectInfo = ProjectInfo::createdNew();
    isNew = true;
    inScratch_ = true;
    // no projects folder to save it in: it is shown as read-only
    isReadOnlyCopy = !appFolderUnwritable().isEmpty();
    pixelFolder = std::make_shared<PixelFolder>(QDir(newScratchFolder()).filePath(kPixelDir));
  }
  // A new project's lock is taken in its scratch folder and goes with it into the projects folder.
  lock_ = ProjectLock::acquire(lockedFolder());
  // Every save into a folder nothing can be written into would fail: it opens as a copy only.
  if (!inScratch_ && lock_->holdsNothing())
    throw ProjectInUse(&S::projectFolderReadOnly, {QDir::toNativeSeparators(projectInfo.path),
                                                   QString::fromLocal8Bit(std::strerror(lock_->readOnlyReason()))});
  if (!inScratch_) noteFolder();
}

void ProjectSave::noteFolder() {
  FileFault fault;
  const Fd folder = openFolder(projectInfo.path, &fault);
  const std::optional<FolderId> id = folder ? folderIdOf(folder.get()) : std::nullopt;
  folderId_ = id.value_or(FolderId{0, 0});
}

QString ProjectSave::lockedFolder() const {
  return inScratch_ ? QFileInfo(pixelFolder->path()).absolutePath() : projectInfo.path;
}

void ProjectSave::releaseLock() { lock_.reset(); }

QCoro::Task<void> ProjectSave::saveToProjectFile() {
  if (inScratch_) {
    co_await saveFirst(projectInfo.path, false);
  } else {
    co_await saveInPlace();
  }
}

QCoro::Task<void> ProjectSave::saveNewAs(QString name, bool replace) {
  if (const QString folder = appFolderUnwritable(); !folder.isEmpty())
    throw tenvo::Failure(&S::appFolderNotWritable, {QDir::toNativeSeparators(folder)});
  if (!isProjectName(name)) throw tenvo::Failure(&S::Illegal_file_name, {}, "Illegal file name: \"" + name + "\"");
  if (inScratch_) {
    co_await saveFirst(QDir(appProjectPath()).filePath(name), replace);
  } else {
    co_await saveInPlace();
    ProjectInfo renamed = co_await projectInfo.rename(name, replace);
    projectInfo = renamed;
    noteFolder();
    pixelFolder->moveTo(QDir(projectInfo.path).filePath(kPixelDir));
  }
  isNew = false;
}

QCoro::Task<void> ProjectSave::saveAsNewProject(QString name, bool replace) {
  if (const QString folder = appFolderUnwritable(); !folder.isEmpty())
    throw tenvo::Failure(&S::appFolderNotWritable, {QDir::toNativeSeparators(folder)});
  if (!isProjectName(name)) throw tenvo::Failure(&S::Illegal_file_name, {}, "Illegal file name: \"" + name + "\"");
  std::vector<std::shared_ptr<LayerImage>> images;
  for (const auto& layer : _project->layers()) {
    if (auto image = std::dynamic_pointer_cast<LayerImage>(layer)) images.push_back(image);
  }
  // every picture in memory before the folder changes: the old one may be gone
  for (const auto& image : images) {
    if (image->isArchived()) co_await image->deArchive();
  }
  const QString pixels = QDir(newScratchFolder()).filePath(kPixelDir);
  if (!QDir().mkpath(pixels)) FileFault{FileFault::Kind::create, QFileInfo(pixels).absolutePath(), errno}.raise();
  pixelFolder->moveTo(pixels);
  inScratch_ = true;
  for (const auto& image : images) image->saveImageToFile();
  co_await saveFirst(QDir(appProjectPath()).filePath(name), replace);
  isNew = false;
}

QCoro::Task<void> ProjectSave::discardNew() {
  if (inScratch_) {
    const QString scratch = QFileInfo(pixelFolder->path()).absolutePath();
    if (isScratchFolder(scratch)) {
      tenvo::PoolFuture<bool> job = tenvo::runOnPool([scratch] { return QDir(scratch).removeRecursively(); });
      co_await job;
    }
    co_return;
  }
  const ProjectInfo doomed = projectInfo;
  co_await doomed.remove();
}

namespace {

// What one save writes, taken from the document before anything is awaited.
struct Snapshot {
  std::vector<std::shared_ptr<Layer>> layers;
  QSizeF board;
};

Snapshot snapshotOf(Project& project) {
  if (project.layers().empty()) throw std::logic_error("saveToProjectFile: the project has no board");
  return {project.layers(), project.layers().front()->size()};
}

// Every pixel file that "main" will name is complete on disk before "main" names it.
QCoro::Task<void> waitPixelFiles(const Snapshot& snap, const PixelFolder& folder) {
  for (const auto& layer : snap.layers) {
    if (auto image = std::dynamic_pointer_cast<LayerImage>(layer)) co_await image->waitFileWritten();
  }
  // and those of layers only an undo or redo step holds, whose files the save keeps too
  for (tenvo::PoolFuture<void> write : folder.writesUnderWay()) co_await write;
}

// Writes "main" through `store` and gathers the files it names.
QCoro::Task<void> writeMain(ByteStore& store, const Snapshot& snap) {
  store.write("ver", IntToBuff::toBuffer(1));
  store.write("layerCount", IntToBuff::toBuffer(qint64(snap.layers.size())));
  for (size_t i = 0; i < snap.layers.size(); ++i) {
    StorePrefix prefix(store, "layer_" + QString::number(i));
    co_await snap.layers[i]->genBufferTo(store);
  }
}

// "main", "thumb" and every pixel file a layer still names: those of the document and those an undo or
// redo step, or anything else, may bring back. Asked when the clean-up deletes.
std::function<QSet<QString>()> keptFiles(const ProjectInfo& info, std::shared_ptr<PixelFolder> folder) {
  return [main = info.mainDataPath, thumb = info.thumbPath, folder = std::move(folder)] {
    QSet<QString> kept = folder->heldPaths();
    kept << main << thumb;
    return kept;
  };
}

QCoro::Task<void> writeFileAsync(QString dir, QString name, QByteArray bytes) {
  tenvo::PoolFuture<FileFault> job = tenvo::runOnPool([dir, name, bytes] {
    const QByteArrayView parts[] = {bytes};
    return writeFileIn(dir, name, parts);
  });
  const FileFault fault = co_await job;
  fault.raise();
}

// Deletes the files below the directory that nothing names, only inside the projects folder.
QCoro::Task<void> cleanAfterSave(const ProjectInfo& info, std::function<QSet<QString>()> kept) {
  const QFileInfo dir(info.path);
  bool inside = false;
  try {
    inside = !dir.isSymLink() && QDir::cleanPath(dir.absolutePath()) == QDir::cleanPath(appProjectPath());
    if (isFolderAlias(info.path))
      inside = QDir::cleanPath(QFileInfo(QFile::decodeName(info.nativePath)).absolutePath()) ==
               QDir::cleanPath(appProjectPath());
  } catch (const std::logic_error&) {
  }
  if (inside) {
    co_await cleanDirExclude(info.path, std::move(kept));
  } else {
    tenvo::log("no clean-up of " + info.path + ": not in the projects folder");
  }
}

// "main" and the pixel files it names, from a project folder into an empty scratch folder, never through a
// link; pixel files are shared (hard links) where the file system allows it, as they are never rewritten in
// place. Any thread.
FileFault copySavedState(const QString& source, const QString& target) {
  FileFault fault;
  const Fd from = openFolder(source, &fault);
  if (!from) return fault;
  QByteArray main;
  {
    OpenedFile file = openEntry(from.get(), source, "main", &fault);
    if (!file.fd) return fault;
    main.resize(file.size);
    if (!readExactly(file.fd.get(), main.data(), file.size))
      return {FileFault::Kind::read, QDir(source).filePath("main"), EIO};
  }
  const QByteArrayView parts[] = {main};
  if (FileFault f = writeFileIn(target, "main", parts); f) return f;
  const std::optional<QSet<QString>> names = pixelFilesNamedByMain(target);
  if (!names) return {FileFault::Kind::read, QDir(source).filePath("main"), EIO};
  const QString fromPixels = QDir(source).filePath(kPixelDir);
  const QString toPixels = QDir(target).filePath(kPixelDir);
  const Fd pixelsIn = openFolder(fromPixels, &fault);
  if (!pixelsIn && !names->isEmpty()) return fault;
  const Fd pixelsOut = openFolder(toPixels, &fault, true);
  if (!pixelsOut) return fault;
  for (const QString& name : *names) {
    OpenedFile file = openEntry(pixelsIn.get(), fromPixels, name, &fault);
    if (!file.fd) return fault;
    const QByteArray n = encoded(name);
    if (::linkat(pixelsIn.get(), n.constData(), pixelsOut.get(), n.constData(), 0) == 0) {
      struct stat st {};
      if (::fstatat(pixelsOut.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
      unlinkIn(pixelsOut.get(), name);
    }
    QByteArray bytes(file.size, Qt::Uninitialized);
    if (!readExactly(file.fd.get(), bytes.data(), file.size))
      return {FileFault::Kind::read, QDir(fromPixels).filePath(name), EIO};
    const QByteArrayView pixels[] = {bytes};
    if (FileFault f = writeFileIn(toPixels, name, pixels); f) return f;
  }
  if (const int err = syncFolder(pixelsOut.get())) return {FileFault::Kind::write, toPixels, err};
  return {};
}

}  // namespace

QCoro::Task<void> ProjectSave::saveFirst(QString target, bool replace) {
  if (const QString folder = appFolderUnwritable(); !folder.isEmpty())
    throw tenvo::Failure(&S::appFolderNotWritable, {QDir::toNativeSeparators(folder)});
  Project& project = *_project;
  const Snapshot snap = snapshotOf(project);
  const QString scratch = QFileInfo(pixelFolder->path()).absolutePath();
  const ProjectInfo staged(scratch);
  if (!lock_) lock_ = ProjectLock::acquire(scratch);
  const auto replaced = replace ? lockReplaced(target) : nullptr;

  QImage thumb = co_await project.genImage(QSizeF(thumbSizeOf(snap.board)));
  co_await waitPixelFiles(snap, *pixelFolder);
  co_await writeFileAsync(scratch, "thumb", ImageToBuff::toBufferSync(thumb));
  {
    ByteStore store(staged.mainDataPath, ByteStoreMode::writeOnly);
    co_await writeMain(store, snap);
    store.release();
  }
  // The one step that makes the project appear in the projects folder, complete.
  tenvo::PoolFuture<FileFault> move = tenvo::runOnPool(moveDirectory, scratch, target, replace);
  (co_await move).raise();

  inScratch_ = false;
  savedOnce = true;
  projectInfo = ProjectInfo(target);
  noteFolder();
  projectInfo.thumbImage = thumb;
  pixelFolder->moveTo(QDir(target).filePath(kPixelDir));
  co_await cleanAfterSave(projectInfo, keptFiles(projectInfo, pixelFolder));
}

QCoro::Task<void> ProjectSave::saveInPlace() {
  Project& project = *_project;
  const Snapshot snap = snapshotOf(project);
  const QString dir = projectInfo.path;
  // Never into a folder that only has the name of the project's now, nor into one another window has open.
  {
    FileFault fault;
    const Fd folder = openOwnFolder(dir, folderId_, &fault);
    if (!folder || (lock_ && !lock_->guards(folder.get()))) throw ProjectFolderMoved();
  }
  if (!lock_) lock_ = ProjectLock::acquire(dir);
  recoverInterruptedSave(dir);

  QImage thumb = co_await project.genImage(QSizeF(thumbSizeOf(snap.board)));
  // A pixel file that can't be written fails the save before anything of the old project is touched.
  co_await waitPixelFiles(snap, *pixelFolder);

  const SaveNames names(uuidText());
  std::exception_ptr error;
  try {
    co_await writeFileAsync(dir, names.newThumb, ImageToBuff::toBufferSync(thumb));
    ByteStore store(projectInfo.mainDataPath, ByteStoreMode::writeOnly);
    co_await writeMain(store, snap);
    store.releaseTo(QDir(dir).filePath(names.newMain));
    auto moved = std::make_shared<bool>(false);
    tenvo::PoolFuture<FileFault> commit =
        tenvo::runOnPool([dir, names, id = folderId_, moved] { return commitSave(dir, names, id, moved.get()); });
    const FileFault fault = co_await commit;
    if (*moved) throw ProjectFolderMoved();
    fault.raise();
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    removeSaveFiles(dir, names);
    std::rethrow_exception(error);
  }
  savedOnce = true;
  projectInfo.thumbImage = thumb;
  co_await cleanAfterSave(projectInfo, keptFiles(projectInfo, pixelFolder));
}

QCoro::Task<std::shared_ptr<Project>> ProjectSave::loadFromProjectFile(ProjectInfo info, LoadProgress progress) {
  if (!info.nativePath.isEmpty()) {
    // No text path names the folder: the project works through an alias of it, and shows its own name.
    FileFault fault;
    const QString alias = folderAlias(info.nativePath, &fault);
    fault.raise();
    ProjectInfo bound(alias);
    bound.nativePath = info.nativePath;
    bound.projectName = info.projectName;
    bound.modified = info.modified;
    info = std::move(bound);
  }
  std::shared_ptr<Project> project = Project::create(info);
  // The pixel folder must be the project's own, not a link to somewhere else.
  const QString pixels = project->pixelFolder->path();
  if (QFileInfo(pixels).isSymLink() || (QFileInfo::exists(pixels) && !QFileInfo(pixels).isDir())) {
    FileFault fault;
    openFolder(pixels, &fault);
    fault.raise();
  }
  ByteStore store(info.mainDataPath, ByteStoreMode::readOnly);
  co_await store.loadFromFile();
  const qint64 count = store.readInt("layerCount");
  if (count < 1 || count > Project::kMaxLayerCount) fail(QString("layerCount: %1 is out of range").arg(count));
  // Records of layers past the count would be dropped without a word: the file is not what was saved.
  static const QRegularExpression layerKey(QStringLiteral("\\Alayer_(\\d+)\\."));
  for (const QString& key : store.fullKeys()) {
    const QRegularExpressionMatch m = layerKey.match(key);
    if (!m.hasMatch()) continue;
    bool ok = false;
    const qint64 index = m.captured(1).toLongLong(&ok);
    if (!ok || index >= count) fail(QString("layerCount: %1, but the file holds %2").arg(count).arg(key));
  }
  LayerLoad load(project->pixelFolder);
  // Every layer's declared size, against one budget, before any is decoded.
  for (qint64 i = 0; i < count; ++i) {
    StorePrefix scope(store, "layer_" + QString::number(i));
    if (store.containsKey("type") && store.readString("type") == enumName(LayerType::image))
      LayerImage::declareSizes(store, load);
  }
  load.checkDeclared();
  if (load.declaredPixels < kProgressPixels) progress = {};
  if (progress) progress(0, count);
  std::vector<std::shared_ptr<Layer>> layers;
  layers.reserve(size_t(count));
  for (qint64 i = 0; i < count; ++i) {
    const QString prefix = "layer_" + QString::number(i);
    std::shared_ptr<Layer> layer;
    {
      StorePrefix scope(store, prefix);
      const bool board = store.readString("type") == enumName(LayerType::board);
      if (i == 0 && !board) fail(prefix + ".type: layer 0 is not the board");
      if (i > 0 && board) fail(prefix + ".type: a second board");
      layer = co_await Layer::fromByteStore(store, load);
    }
    layers.push_back(layer);
    if (progress) progress(i + 1, count);
  }
  project->openLayers(std::move(layers));
  store.release();
  project->isNew = false;
  // Only a load that succeeded changes the folder.
  recoverInterruptedSave(info.path);
  // What an earlier session left (a clean-up it never finished, a pixel file cut short) goes now, before
  // the layers that came without one start writing theirs.
  co_await cleanAfterSave(project->projectInfo, keptFiles(project->projectInfo, project->pixelFolder));
  load.writePixelFiles();
  co_return project;
}

QCoro::Task<void> ProjectSave::cleanOnLeaving() {
  // The editor's undo history ends with it: only what "main" names stays.
  co_await cleanAfterSave(projectInfo, {});
}

QCoro::Task<std::shared_ptr<Project>> ProjectSave::loadCopyFromProjectFile(ProjectInfo info, LoadProgress progress) {
  QString source = info.path;
  if (!info.nativePath.isEmpty()) {
    FileFault fault;
    source = folderAlias(info.nativePath, &fault);
    fault.raise();
  }
  const QString scratch = newScratchFolder();
  auto dropScratch = [scratch] {
    if (isScratchFolder(scratch)) QDir(scratch).removeRecursively();
  };
  tenvo::PoolFuture<FileFault> copying = tenvo::runOnPool(copySavedState, source, scratch);
  const FileFault fault = co_await copying;
  if (fault) {
    dropScratch();
    fault.raise();
  }
  std::shared_ptr<Project> project;
  try {
    auto loading = loadFromProjectFile(ProjectInfo(scratch), std::move(progress));
    project = co_await std::move(loading);
  } catch (...) {
    dropScratch();
    throw;
  }
  project->inScratch_ = true;
  project->isNew = true;
  project->isReadOnlyCopy = true;
  project->projectInfo = ProjectInfo(freeCopyPath(info));
  co_return project;
}

QCoro::Task<bool> ProjectSave::saveToProjectFileWithConfrim(ProjectNameAsker ask) {
  try {
    if (isNew) {
      if (!ask) throw std::logic_error("a new project is saved only after asking its name");
      const SaveAnswer answer = co_await ask(projectInfo.projectName);
      const SaveAction action = answer.action;
      const QString chosen = answer.name;
      if (action == SaveAction::none) co_return false;
      if (action == SaveAction::discard) {
        co_await discardNew();
        co_return true;
      }
      co_await saveNewAs(chosen, answer.replace);
      co_await cleanOnLeaving();
      ProjectInfo::createdNotifiy(projectInfo);
      analytics().event("ExportImage", {{"type", "saveProject"}, {"result", "true"}});
      co_return true;
    }
    co_await saveToProjectFile();
    co_await cleanOnLeaving();
    projectInfo.modified = QFileInfo(projectInfo.path).lastModified();
    if (isFolderAlias(projectInfo.path)) {
      // The list knows the folder by its bytes, not by the alias.
      ProjectInfo listed = ProjectInfo::fromNativePath(projectInfo.nativePath);
      listed.thumbImage = projectInfo.thumbImage;
      ProjectInfo::updatedNotifiy(listed);
    } else {
      ProjectInfo::updatedNotifiy(projectInfo);
    }
    co_return true;
  } catch (const std::exception& e) {
    tenvo::log("save failed: " + tenvo::exceptionText(e));
    throw;
  }
}
