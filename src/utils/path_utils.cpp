#include "utils/path_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <mutex>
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
  if (supportDir.isEmpty()) {
    setupFailureRef() = "no application support folder";
    throw std::runtime_error(setupFailureRef().toStdString());
  }
  const QString projects = QDir(supportDir).filePath("projects");
  if (!QDir().mkpath(projects) || !QFileInfo(projects).isDir()) {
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

bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  if (name.toUtf8().size() > 255) return false;
  for (QChar c : name) {
    if (c == '/' || c == '\\' || c == QChar(0)) return false;
  }
  return true;
}

QString childPath(const QString& parent, const QString& name) {
  if (!isPlainFileName(name)) return {};
  return QDir(parent).filePath(name);
}

QString uuidV1() {
  // 100 ns intervals since 1582-10-15, a random clock sequence and a random node with the multicast bit
  // set (no hardware address is used). Times are kept strictly increasing within the process.
  static std::mutex mutex;
  static quint64 last = 0;
  static const quint16 clockSeq = quint16(QRandomGenerator::system()->generate() & 0x3FFF);
  static const quint64 node = (QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull) | 0x010000000000ull;
  constexpr quint64 kGregorianOffset = 0x01B21DD213814000ull;

  quint64 t = quint64(QDateTime::currentMSecsSinceEpoch()) * 10000 + kGregorianOffset;
  {
    std::lock_guard lock(mutex);
    if (t <= last) t = last + 1;
    last = t;
  }
  const quint32 timeLow = quint32(t & 0xFFFFFFFF);
  const quint16 timeMid = quint16((t >> 32) & 0xFFFF);
  const quint16 timeHi = quint16(((t >> 48) & 0x0FFF) | 0x1000);
  const quint16 seq = quint16(clockSeq | 0x8000);
  return QString("%1-%2-%3-%4-%5")
      .arg(timeLow, 8, 16, QChar('0'))
      .arg(timeMid, 4, 16, QChar('0'))
      .arg(timeHi, 4, 16, QChar('0'))
      .arg(seq, 4, 16, QChar('0'))
      .arg(node, 12, 16, QChar('0'));
}

bool isUuidText(const QString& text) {
  // \z, not $: "$" also matches before a final newline
  static const QRegularExpression re(
      "\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z");
  return re.match(text).hasMatch();
}
