#include "storage/project_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "storage/byte_store.h"
#include "storage/file_ops.h"
#include "storage/path_utils.h"
#include "storage/pixel_header.h"
#include "storage/project_lock.h"
#include "storage/project_save.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "utils/log.h"

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A directory directly inside the projects folder, not a link.
bool isInsideProjects(const QString& path) {
  const QFileInfo info(path);
  return !info.isSymLink() && info.isDir() && QDir::cleanPath(info.absolutePath()) == cleanAbsolute(appProjectPath()) &&
         isPlainFileName(info.fileName());
}

FileFault renameEntry(const QString& from, const QString& to) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    return {FileFault::Kind::replace, to, errno};
  return {};
}

// The folders a rename took an entry out of and put it into, synced: the move is on disk once they are.
void syncParents(const QByteArray& nativeFrom, const QString& to) {
  for (const QByteArray& path : {nativeFrom, QFile::encodeName(to)}) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const Fd folder(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) syncFolder(folder.get());
  }
}

// A rename that fails rather than take the place of an existing entry (even an empty folder).
FileFault renameNoReplace(const QByteArray& nativeFrom, const QString& to) {
  const FileFault exists{FileFault::Kind::replace, to, EEXIST};
  if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) ==
      0) {
    syncParents(nativeFrom, to);
    return {};
  }
  if (errno == EEXIST || errno == ENOTEMPTY) return exists;
  if (errno != EINVAL && errno != ENOSYS) return {FileFault::Kind::replace, to, errno};
  // A file system without the flag.
  if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) return exists;
  if (std::rename(nativeFrom.constData(), QFile::encodeName(to).constData()) != 0)
    return {FileFault::Kind::replace, to, errno};
  syncParents(nativeFrom, to);
  return {};
}

struct ScratchRun {
  QString support;
  QString path;
  int lockFd = -1;  // held (flock) for the run; the kernel lets go when the process ends, however it ends
};

ScratchRun& scratchRun() {
  static ScratchRun run;
  return run;
}

// Inside the projects folder, hidden, so that a first save's move into it is a rename on one file system.
// Elsewhere when the projects folder can't be made: a new project then opens, and can't be saved.
QString scratchRoot() {
  const QString base = scratchBasePath();
  if (base.isEmpty()) return QDir(appProjectPath()).filePath(".scratch");
  return QDir(base).filePath(".scratch");
}

constexpr char kLockName[] = ".lock";

// Hidden folders of the projects folder that a copy is made in, a deleted project waits in, and a replaced one
// is put aside in; a kill leaves them, and the next start deletes those nobody holds locked.
const QString kCopyPrefix = QStringLiteral(".copying.");
const QString kDeletedPrefix = QStringLiteral(".deleting.");
const QString kReplacedPrefix = QStringLiteral(".replaced.");
// A run's folder in the scratch area.
const QString kRunPrefix = QStringLiteral("run-");

// Whether `name` is `prefix` and a UUID as uuidText writes it: the only names the clean-up takes for its own.
bool isOwnName(const QString& name, const QString& prefix) {
  if (!name.startsWith(prefix)) return false;
  const QString id = name.mid(prefix.size());
  return isUuidText(id) && id == id.toLower();
}

// A folder's name is at most this many bytes.
constexpr qsizetype kMaxNameBytes = 255;

// The name cut at whole characters so that, with `suffix`, it fits in a folder name.
QString fittingName(QString name, const QString& suffix) {
  const qsizetype room = kMaxNameBytes - QFile::encodeName(suffix).size();
  while (!name.isEmpty() && QFile::encodeName(name).size() > room) {
    name.chop(1);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  }
  return name + suffix;
}

// Copies one regular file into a new file `to`, never over an existing one; 0 or the errno.
int copyFile(const QString& from, const QString& to) {
  const Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return errno;
  const Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 0777));
  if (!out) return errno;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w == 0 ? ENOSPC : errno;
      done += w;
    }
  }
}

// The first fault of copying the tree of `source` into `target`, with the system's reason.
FileFault copyTree(const QString& source, const QString& target) {
  auto made = [](const QString& folder) -> FileFault {
    if (QDir().mkpath(folder)) return {};
    return {FileFault::Kind::create, folder, errno ? errno : EIO};
  };
  if (FileFault f = made(target)) return f;
  const QDir sourceDir(source);
  QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    // The lock of the project copied, held while it is copied, is not the copy's.
    if (sourceDir.relativeFilePath(path) == ProjectLock::kFileName) continue;
    const QString to = QDir(target).filePath(sourceDir.relativeFilePath(path));
    if (info.isSymLink()) {
      QByteArray link(4096, Qt::Uninitialized);
      const ssize_t n = ::readlink(QFile::encodeName(path).constData(), link.data(), size_t(link.size()));
      if (n < 0) return {FileFault::Kind::read, path, errno};
      link.truncate(n);
      if (FileFault f = made(QFileInfo(to).absolutePath())) return f;
      if (::symlink(link.constData(), QFile::encodeName(to).constData()) != 0)
        return {FileFault::Kind::create, to, errno};
    } else if (info.isDir()) {
      if (FileFault f = made(to)) return f;
    } else {
      if (FileFault f = made(QFileInfo(to).absolutePath())) return f;
      if (const int err = copyFile(path, to)) return {FileFault::Kind::write, to, err};
    }
  }
  return {};
}

// The regular files below `dir`, links neither followed nor listed.
QStringList treeFiles(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    files << path;
  }
  return files;
}

}  // namespace

std::optional<QSet<QString>> pixelFilesNamedByMain(const QString& dir) {
  FileFault fault;
  const Fd folder = openFolder(dir, &fault);
  if (!folder) return std::nullopt;
  const OpenedFile main = openEntry(folder.get(), dir, "main", &fault);
  if (!main.fd) return std::nullopt;
  static const QByteArray kNameKey = ".imageLayer.filePath";
  QSet<QString> named;
  bool counted = false;
  // The records are read in order, through a window of the file read a megabyte at a time.
  constexpr qint64 kWindow = 1 << 20;
  QByteArray window;
  qint64 windowAt = 0;
  auto readAt = [&](qint64 at, char* into, qint64 n) {
    if (n < 0 || at < 0 || at + n > main.size) return false;
    if (at < windowAt || at + n > windowAt + window.size()) {
      if (n > kWindow) return ::pread(main.fd.get(), into, size_t(n), off_t(at)) == ssize_t(n);
      window.resize(std::min(kWindow, main.size - at));
      windowAt = at;
      if (::pread(main.fd.get(), window.data(), size_t(window.size()), off_t(at)) != ssize_t(window.size())) {
        window.clear();
        return false;
      }
    }
    std::memcpy(into, window.constData() + (at - windowAt), size_t(n));
    return true;
  };
  auto lengthAt = [&](qint64 at, qint64* n) {
    char be[8];
    if (!readAt(at, be, 8)) return false;
    *n = qFromBigEndian<qint64>(be);
    return *n >= 0 && *n <= main.size;
  };
  for (qint64 at = 0; at < main.size;) {
    qint64 k = 0, v = 0;
    if (!lengthAt(at, &k)) return std::nullopt;
    QByteArray key(k, Qt::Uninitialized);
    if (!readAt(at + 8, key.data(), k) || !lengthAt(at + 8 + k, &v)) return std::nullopt;
    const qint64 value = at + 16 + k;
    if (value + v > main.size) return std::nullopt;
    counted = counted || key == "layerCount";
    if (key.endsWith(kNameKey) && v <= 255) {
      QByteArray name(v, Qt::Uninitialized);
      if (!readAt(value, name.data(), v)) return std::nullopt;
      const QString text = QString::fromUtf8(name);
      if (isPlainFileName(text)) named.insert(text);
    }
    at = value + v;
  }
  // A "main" without its layer count is no project's.
  if (!counted) return std::nullopt;
  return named;
}

namespace {

struct Listing {
  QStringList files;
  std::optional<QSet<QString>> named;
};

Listing listForClean(const QString& dir) { return {treeFiles(dir), pixelFilesNamedByMain(dir)}; }

void removeFilesExcept(const QStringList& files, const QSet<QString>& keep) {
  QSet<QString> kept;
  for (const QString& k : keep) kept.insert(cleanAbsolute(k));
  for (const QString& path : files) {
    if (kept.contains(cleanAbsolute(path))) continue;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) continue;
    if (!QFile::remove(path)) tenvo::log("can't delete " + path);
  }
}

}  // namespace

Notifier<std::optional<ProjectInfo>>& ProjectInfo::createdNt() {
  static Notifier<std::optional<ProjectInfo>> nt;
  return nt;
}

Notifier<std::optional<ProjectInfo>>& ProjectInfo::updatedNt() {
  static Notifier<std::optional<ProjectInfo>> nt;
  return nt;
}

ProjectInfo::ProjectInfo(const QString& dirPath) : path(QDir::cleanPath(dirPath)) {
  const QFileInfo info(path);
  // The whole folder name: "trip.2024" and "trip" are two projects.
  projectName = info.fileName();
  thumbPath = QDir(path).filePath("thumb");
  mainDataPath = QDir(path).filePath("main");
  modified = info.lastModified();
}

ProjectInfo ProjectInfo::fromNativePath(const QByteArray& native) {
  ProjectInfo info(QString::fromUtf8(native));
  info.nativePath = native;
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0)
    info.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000);
  return info;
}

QByteArray ProjectInfo::fsPath() const { return nativePath.isEmpty() ? QFile::encodeName(path) : nativePath; }

ProjectInfo ProjectInfo::createdNew() {
  if (!appFolderUnwritable().isEmpty()) return ProjectInfo(QDir(scratchRoot()).filePath("Project-1"));
  return ProjectInfo(QDir(appProjectPath()).filePath(genAppProjectName()));
}

QCoro::Task<ProjectInfo> ProjectInfo::rename(QString newName, bool replace) const {
  if (newName == projectName) co_return *this;
  if (!isProjectName(newName))
    throw tenvo::Failure(&S::Illegal_file_name, {}, "Illegal file name: \"" + newName + "\"");
  const QString parent = QFileInfo(path).absolutePath();
  const QString target = QDir(parent).filePath(newName);
  if (nativePath.isEmpty() && cleanAbsolute(target) == cleanAbsolute(path)) co_return *this;
  // Neither this project nor the one it replaces may be open in another window meanwhile.
  const QByteArray from = fsPath();
  struct stat st {};
  const bool isFolder = ::lstat(from.constData(), &st) == 0 && S_ISDIR(st.st_mode);
  const auto own = isFolder ? ProjectLock::acquireNative(from, path) : nullptr;
  std::shared_ptr<ProjectLock> replaced;
  if (replace) replaced = lockReplaced(target);
  tenvo::PoolFuture<FileFault> job = tenvo::runOnPool(moveNativeDirectory, from, target, replace);
  (co_await job).raise();
  co_return ProjectInfo(target);
}

QCoro::Task<ProjectInfo> ProjectInfo::copy() const {
  const QByteArray from = fsPath();
  struct stat st {};
  if (::lstat(from.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) throw tenvo::Failure(&S::fileMissing, {path});
  const QString target = freeCopyPath(*this);
  // The lock's file comes and goes in the source folder: its times are put back after, so that a copy does
  // not move its source up the list.
  const struct timespec sourceTimes[2] = {st.st_atim, st.st_mtim};
  auto lock = ProjectLock::acquireNative(from, path);
  auto releaseSource = [&] {
    if (!lock) return;
    lock.reset();
    if (!ProjectLock::isHeldNative(from) &&
        ::utimensat(AT_FDCWD, from.constData(), sourceTimes, AT_SYMLINK_NOFOLLOW) != 0)
      tenvo::log("the time of " + path + " not put back: " + systemError());
  };
  // A folder whose name no text can hold is read through an alias of it.
  QString source = path;
  if (!nativePath.isEmpty()) {
    FileFault fault;
    source = folderAlias(nativePath, &fault);
    fault.raise();
  }
  // Made whole in a hidden folder, locked so that a start-up elsewhere leaves it alone, then given its name in
  // one step: a kill never leaves a listed copy without its files.
  const QString staging = QDir(QFileInfo(target).absolutePath()).filePath(kCopyPrefix + uuidText());
  if (!QDir().mkdir(staging)) FileFault{FileFault::Kind::create, QFileInfo(staging).absolutePath(), errno}.raise();
  auto stagingLock = ProjectLock::acquire(staging);
  std::exception_ptr error;
  try {
    co_await copyPath(source, staging);
    tenvo::PoolFuture<FileFault> move = tenvo::runOnPool(moveDirectory, staging, target, false);
    (co_await move).raise();
  } catch (...) {
    error = std::current_exception();
  }
  releaseSource();
  if (error) {
    stagingLock.reset();
    tenvo::PoolFuture<bool> drop = tenvo::runOnPool([staging] { return QDir(staging).removeRecursively(); });
    co_await drop;
    std::rethrow_exception(error);
  }
  stagingLock.reset();
  co_return ProjectInfo(target);
}

namespace {

int removeEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// Deletes a folder known by its bytes and everything in it, links not followed. Any thread.
bool removeNativeTree(const QByteArray& native) {
  return ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Takes the folder out of the list in one step (a hidden name beside it), then deletes it; what a kill leaves
// of it is deleted at the next start. Any thread.
FileFault removeAway(const QByteArray& native, const QString& shown) {
  const qsizetype slash = native.lastIndexOf('/');
  const QByteArray aside = native.left(slash + 1) + QFile::encodeName(kDeletedPrefix + uuidText());
  if (std::rename(native.constData(), aside.constData()) != 0) return {FileFault::Kind::replace, shown, errno};
  syncParents(aside, QFile::decodeName(aside));
  if (!removeNativeTree(aside)) tenvo::log("not all deleted of " + shown + ": " + systemError());
  return {};
}

}  // namespace

QCoro::Task<void> ProjectInfo::remove() const {
  if (!nativePath.isEmpty()) {
    const QByteArray parent = QFile::encodeName(cleanAbsolute(appProjectPath())) + "/";
    struct stat st {};
    const QByteArray name = nativePath.mid(parent.size());
    if (!nativePath.startsWith(parent) || name.isEmpty() || name.contains('/') || name == "." || name == ".." ||
        ::lstat(nativePath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
      fail("refusing to delete " + path + ": not a project folder");
    const auto lock = ProjectLock::acquireNative(nativePath, path);
    tenvo::PoolFuture<FileFault> job = tenvo::runOnPool(removeAway, nativePath, path);
    (co_await job).raise();
    co_return;
  }
  if (!isInsideProjects(path)) fail("refusing to delete " + path + ": not a project folder");
  const auto lock = ProjectLock::acquire(path);
  tenvo::PoolFuture<FileFault> job = tenvo::runOnPool(removeAway, QFile::encodeName(path), path);
  (co_await job).raise();
}

namespace {

struct ThumbRead {
  QImage image;
  QString error;
};

// Reads a thumbnail value, its header checked before the pixels are read; never through a link. Any thread.
ThumbRead readThumb(const QByteArray& native, const QString& path) {
  ThumbRead out;
  const Fd file(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = QString("can't read %1: %2").arg(path, file ? QString("not a file") : systemError());
    return out;
  }
  char header[kPixelHeaderSize] = {};
  const qint64 size = qint64(st.st_size);
  if (size >= kPixelHeaderSize && !readExactly(file.get(), header, kPixelHeaderSize)) {
    out.error = QString("can't read %1: %2").arg(path, systemError());
    return out;
  }
  const CheckedPixelHeader checked = checkPixelHeader(header, size, ProjectInfo::kThumbMaxSide, path);
  if (!checked.error.isEmpty()) {
    out.error = checked.error;
    return out;
  }
  const quint32 w = checked.header.width, h = checked.header.height;
  const qint64 row = checked.header.rowBytes();
  QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < int(h); ++y) {
    if (!readExactly(file.get(), reinterpret_cast<char*>(image.scanLine(y)), row)) {
      out.error = QString("%1 ends early").arg(path);
      return out;
    }
  }
  out.image = std::move(image);
  return out;
}

}  // namespace

QCoro::Task<QImage> ProjectInfo::getThumb() {
  if (!thumbImage.isNull()) co_return thumbImage;
  // A save cut short must not show the thumbnail of a state the project doesn't hold; one another window is
  // making now is its own.
  const QString dir = isFolderAlias(path) || nativePath.isEmpty() ? path : QString();
  tenvo::PoolFuture<ThumbRead> job = tenvo::runOnPool([dir, native = fsPath(), shown = thumbPath] {
    if (!dir.isEmpty() && !ProjectLock::isHeld(dir)) recoverInterruptedSave(dir);
    return readThumb(native + "/thumb", shown);
  });
  ThumbRead read = co_await job;
  if (!read.error.isEmpty()) fail(read.error);
  thumbImage = read.image;
  co_return read.image;
}

QString ProjectInfo::modifiedDate() const {
  const QDate d = modified.toLocalTime().date();
  return QString("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

void ProjectInfo::createdNotifiy(const ProjectInfo& info) { createdNt().force(info); }

void ProjectInfo::updatedNotifiy(const ProjectInfo& info) { updatedNt().force(info); }

QString genAppProjectName() {
  static const QRegularExpression re("Project-([\\d]+)");
  qint64 largest = 0;
  const QDir projects(appProjectPath());
  const QFileInfoList entries =
      projects.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QSet<QString> taken;
  for (const QFileInfo& entry : entries) {
    taken.insert(entry.fileName());
    const QRegularExpressionMatch m = re.match(entry.completeBaseName());
    // every entry counts, a project or not, so that no name once given comes back while its entry is there
    if (!m.hasMatch()) continue;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    // A number past what the next name can count to is left out rather than stopping new projects.
    if (ok && n < std::numeric_limits<qint64>::max() - qint64(entries.size()) - 1) largest = std::max(largest, n);
  }
  qint64 next = largest + 1;
  while (taken.contains("Project-" + QString::number(next))) ++next;
  return "Project-" + QString::number(next);
}

QSet<QString> getExistProjectNames() {
  QSet<QString> names;
  const QDir projects(appProjectPath());
  for (const QFileInfo& info :
       projects.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    names.insert(info.fileName());
  return names;
}

bool isPeojectVaild(const QFileInfo& entry) {
  if (entry.isSymLink() || !entry.isDir()) return false;
  const QDir dir(entry.absoluteFilePath());
  return QFileInfo(dir.filePath("main")).isFile() && QFileInfo(dir.filePath("thumb")).isFile();
}

namespace {

// The entries of the projects folder whose names are not valid UTF-8 (the folder listing leaves them out).
QList<QByteArray> nonUtf8Entries(const QString& folder) {
  QList<QByteArray> names;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(name);
    if (utf8.hasError()) names << name;
  }
  ::closedir(dir);
  return names;
}

// A real folder, not a link, holding a regular "main" and "thumb".
bool isNativeProject(const QByteArray& native) {
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (const char* file : {"/main", "/thumb"}) {
    if (::lstat((native + file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

}  // namespace

std::vector<ProjectInfo> getAppProjectList() {
  std::vector<ProjectInfo> list;
  const QDir projects(appProjectPath());
  for (const QFileInfo& info : projects.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!isPeojectVaild(info)) continue;
    list.emplace_back(info.absoluteFilePath());
  }
  const QByteArray parent = QFile::encodeName(projects.absolutePath()) + "/";
  for (const QByteArray& name : nonUtf8Entries(projects.absolutePath())) {
    if (isNativeProject(parent + name)) list.push_back(ProjectInfo::fromNativePath(parent + name));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const ProjectInfo& a, const ProjectInfo& b) { return a.modified > b.modified; });
  return list;
}

QCoro::Task<void> cleanDirExclude(QString dir, std::function<QSet<QString>()> keep) {
  tenvo::PoolFuture<Listing> listing = tenvo::runOnPool(listForClean, dir);
  const Listing found = co_await listing;
  if (!found.named) {
    tenvo::log("no clean-up of " + dir + ": its main can't be read whole");
    co_return;
  }
  // Asked only now: a file listed above was named before the listing, so whatever names it is asked.
  QSet<QString> kept = keep ? keep() : QSet<QString>();
  const QDir folder(dir);
  const QDir pixels(folder.filePath("LayerImage"));
  for (const QString& name : *found.named) kept << pixels.filePath(name);
  kept << folder.filePath("main") << folder.filePath("thumb") << folder.filePath(ProjectLock::kFileName);
  tenvo::PoolFuture<void> job = tenvo::runOnPool(removeFilesExcept, found.files, kept);
  co_await job;
}

QCoro::Task<void> copyPath(QString source, QString target) {
  if (source == target) co_return;
  tenvo::PoolFuture<FileFault> job = tenvo::runOnPool(copyTree, source, target);
  (co_await job).raise();
}

FileFault moveDirectory(const QString& from, const QString& target, bool replace) {
  return moveNativeDirectory(QFile::encodeName(from), target, replace);
}

FileFault moveNativeDirectory(const QByteArray& nativeFrom, const QString& target, bool replace) {
  if (!replace || (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()))
    return renameNoReplace(nativeFrom, target);
  const QString parent = QFileInfo(target).absolutePath();
  const QString aside = QDir(parent).filePath(kReplacedPrefix + uuidText());
  if (FileFault e = renameEntry(target, aside)) return e;
  if (FileFault e = renameNoReplace(nativeFrom, target)) {
    if (FileFault back = renameEntry(aside, target))
      tenvo::log(QString("can't put %1 back: %2").arg(target, QString::fromLocal8Bit(std::strerror(back.err))));
    return e;
  }
  QFileInfo asideInfo(aside);
  if (asideInfo.isSymLink() || !asideInfo.isDir()) {
    QFile::remove(aside);
  } else if (!QDir(aside).removeRecursively()) {
    tenvo::log("can't delete " + aside);
  }
  return {};
}

QString scratchRunPath() {
  ScratchRun& run = scratchRun();
  const QString support = scratchRoot();
  if (run.support == support && QFileInfo(run.path).isDir()) return run.path;
  const QString path = QDir(scratchRoot()).filePath(kRunPrefix + uuidText());
  if (!QDir().mkpath(path)) FileFault{FileFault::Kind::create, QFileInfo(path).absolutePath(), errno}.raise();
  const int fd = ::open(QFile::encodeName(path + "/" + kLockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(QString("can't lock %1: %2").arg(path, systemError()));
  if (run.lockFd >= 0) ::close(run.lockFd);
  run = {support, path, fd};
  return path;
}

QString newScratchFolder() {
  const QString path = QDir(scratchRunPath()).filePath(uuidText());
  if (!QDir().mkdir(path)) FileFault{FileFault::Kind::create, QFileInfo(path).absolutePath(), errno}.raise();
  return path;
}

void clearScratchLeftovers() {
  // without a projects folder, only the scratch area kept elsewhere
  if (appFolderUnwritable().isEmpty()) {
    const QDir projects(appProjectPath());
    for (const QFileInfo& entry : projects.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
      const QString name = entry.fileName();
      if (!isOwnName(name, kCopyPrefix) && !isOwnName(name, kDeletedPrefix) && !isOwnName(name, kReplacedPrefix))
        continue;
      // one still locked is a copy, deletion or replacement going on
      if (entry.isSymLink() || ProjectLock::isHeld(entry.absoluteFilePath())) continue;
      if (!removeNativeTree(QFile::encodeName(entry.absoluteFilePath()))) tenvo::log("can't delete " + name);
    }
  }
  const QString root = scratchRoot();
  const QString own = scratchRun().support == root ? scratchRun().path : QString();
  for (const QFileInfo& entry :
       QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = entry.absoluteFilePath();
    if (QDir::cleanPath(path) == QDir::cleanPath(own) || !isOwnName(entry.fileName(), kRunPrefix)) continue;
    if (entry.isSymLink() || !entry.isDir()) {
      QFile::remove(path);
      continue;
    }
    // A run that still holds its lock is going on.
    const int fd = ::open(QFile::encodeName(path + "/" + kLockName).constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      ::close(fd);
      if (held) continue;
    }
    if (!QDir(path).removeRecursively()) tenvo::log("can't delete " + path);
  }
}

std::shared_ptr<ProjectLock> lockReplaced(const QString& target) {
  const QFileInfo info(target);
  if (info.isSymLink() || !info.isDir()) return nullptr;
  return ProjectLock::acquire(target);
}

QString freeCopyPath(const ProjectInfo& info) {
  const QDir parent(QFileInfo(info.path).absolutePath());
  QString target = parent.filePath(fittingName(info.projectName, "-copy"));
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
    target = parent.filePath(fittingName(info.projectName, QString("-copy-%1").arg(n)));
  return target;
}
