/*
 * Answers whether a path can be read and written, by asking the system or, for a missing path, by
 * making a file and removing it. The folder question becomes a file question under a fresh UUID
 * name, so both coroutines end in the one blocking check on the pool.
 */
#include "storage/read_write_permissions.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "storage/path_utils.h"
#include "threads/pool.h"
#include "utils/log.h"

namespace {

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool checkFileReadWritePermissionsSync(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::access(native.constData(), F_OK) == 0) return ::access(native.constData(), R_OK | W_OK) == 0;
  // O_EXCL fails if something has appeared at the path since the access check, so the unlink below
  // is reached only for a file made here.
  const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    tenvo::log(QStringLiteral("Failed to create and delete file: %1: %2").arg(path, lastError()));
    return false;
  }
  ::close(fd);
  if (::unlink(native.constData()) != 0) {
    tenvo::log(QStringLiteral("Failed to create and delete file: %1: %2").arg(path, lastError()));
    return false;
  }
  return true;
}

QCoro::Task<bool> checkFileReadWritePermissions(QString path) {
  auto check = tenvo::runOnPool([path] { return checkFileReadWritePermissionsSync(path); });
  co_return co_await std::move(check);
}

QCoro::Task<bool> checkReadWritePermissions(QString folder) {
  auto probe = checkFileReadWritePermissions(folder + QLatin1Char('/') + uuidText() + QStringLiteral(".png"));
  co_return co_await std::move(probe);
}
