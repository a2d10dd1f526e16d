#include "storage/path_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>
#include <string>

#include "utils/log.h"

namespace {

QString& supportPathRef() {
  static QString path;
  return path;
}

QString& projectPathRef() {
  static QString path;
  return path;
}

// Why the folders could not be set up, for the errors of a later use.
QString& setupFailureRef() {
  static QString failure;
  return failure;
}

QString& unwritableRef() {
  static QString folder;
  return folder;
}

// The nearest folder on the way to `path` that exists.
QString nearestExisting(QString path) {
  path = QDir::cleanPath(QDir(path).absolutePath());
  while (!QFileInfo(path).isDir() && path != QStringLiteral("/")) path = QFileInfo(path).absolutePath();
  return path;
}

[[noreturn]] void failUnset(const char* name) {
  if (!setupFailureRef().isEmpty()) throw std::runtime_error(setupFailureRef().toStdString());
  throw std::logic_error(std::string(name) + " is not set: initAppPath has not run");
}

}  // namespace

QCoro::Task<void> initAppPath() {
  // Not awaited at start-up: a failure is logged here and reported again by every later use of the folders.
  try {
    setAppSupportPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    tenvo::log("appSupPath: " + appSupportPath());
  } catch (const std::exception& e) {
    tenvo::log(QString("appSupPath: not set up: ") + e.what());
  }
  co_return;
}

void setAppSupportPath(const QString& supportDir) {
  // A failed set-up leaves no folders set, so that their later uses report why.
  supportPathRef().clear();
  projectPathRef().clear();
  unwritableRef().clear();
  if (supportDir.isEmpty()) {
    setupFailureRef() = "no application support folder";
    throw std::runtime_error(setupFailureRef().toStdString());
  }
  const QString projects = QDir(supportDir).filePath("projects");
  if (!QDir().mkpath(projects) || !QFileInfo(projects).isDir()) {
    unwritableRef() = nearestExisting(projects);
    setupFailureRef() = "can't create the projects folder " + projects;
    throw std::runtime_error(setupFailureRef().toStdString());
  }
  setupFailureRef().clear();
  supportPathRef() = QDir::cleanPath(supportDir);
  projectPathRef() = QDir::cleanPath(projects);
}

const QString& appSupportPath() {
  if (supportPathRef().isEmpty()) failUnset("appSupPath");
  return supportPathRef();
}

const QString& appProjectPath() {
  if (projectPathRef().isEmpty()) failUnset("appProjectPath");
  return projectPathRef();
}

QString appFolderUnwritable() { return unwritableRef(); }

QString scratchBasePath() {
  if (unwritableRef().isEmpty()) return projectPathRef();
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QStringList bases;
  if (!runtime.isEmpty()) bases << QDir(runtime).filePath(QStringLiteral("tenvo"));
  bases << QDir(QDir::tempPath()).filePath(QStringLiteral("tenvo-%1").arg(::getuid()));
  for (const QString& base : bases) {
    const QByteArray native = QFile::encodeName(base);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    // one's own, private, and not a link someone else put there
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0 && ::access(native.constData(), W_OK) == 0)
      return base;
  }
  return {};
}

bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  if (name.toUtf8().size() > 255) return false;
  for (QChar c : name) {
    if (c == '/' || c == '\\' || c == QChar(0)) return false;
  }
  return true;
}

bool isProjectName(const QString& name) { return isPlainFileName(name) && !name.startsWith(QChar('.')); }

QString childPath(const QString& parent, const QString& name) {
  if (!isPlainFileName(name)) return {};
  return QDir(parent).filePath(name);
}

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isUuidText(const QString& text) {
  // \z, not $: "$" also matches before a final newline
  static const QRegularExpression re(
      "\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z");
  return re.match(text).hasMatch();
}
