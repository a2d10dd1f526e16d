#pragma once
// A folder that the program cannot write into, even when the tests run as root (then the folder is also
// marked immutable). Unlocked and removed when it goes.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

class ReadOnlyDir {
 public:
  // Makes the folder when missing, then locks it.
  explicit ReadOnlyDir(QString path, bool lockNow = true) : path_(std::move(path)) {
    QDir().mkpath(path_);
    if (lockNow) lock();
  }
  ~ReadOnlyDir() { unlock(); }
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  const QString& path() const { return path_; }
  // True when a file really can't be made in it now.
  bool locked() const {
    const QByteArray probe = QFile::encodeName(path_ + QStringLiteral("/.probe"));
    const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
  }
  void lock() { setFlags(true); }
  void unlock() { setFlags(false); }

 private:
  void setFlags(bool on) {
    const QByteArray native = QFile::encodeName(path_);
    if (!on) setImmutable(native, false);
    ::chmod(native.constData(), on ? 0555 : 0755);
    if (on && geteuid() == 0) setImmutable(native, true);
  }
  static void setImmutable(const QByteArray& path, bool on) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    long flags = 0;  // the kernel may write a long here
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  QString path_;
};
