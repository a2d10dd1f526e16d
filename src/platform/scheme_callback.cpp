#include "platform/scheme_callback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <cerrno>
#include <stdexcept>

#include "platform/platform_exception.h"
#include "platform/url_opener.h"
#include "utils/durable_file.h"
#include "utils/log.h"

namespace {
constexpr qint64 kMaxAddress = SchemeCallback::kMaxAddress;

// The folder exists, is a real folder of ours and nobody else may enter it. Made with mode 0700 when
// missing; a folder of ours with a wider mode is narrowed through a descriptor of the folder itself, so a
// link planted in its place is never followed. Empty when it is fit, else what is wrong.
QString privateFolder(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    return QStringLiteral("%1 cannot be made").arg(dir);
  }
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return QStringLiteral("%1 cannot be read").arg(dir);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(dir);
  if (st.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(dir);
  if ((st.st_mode & 0077) != 0) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("%1 cannot be opened").arg(dir);
    struct stat again {};
    const bool same = ::fstat(fd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
                      again.st_uid == ::getuid() && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!same) return QStringLiteral("%1 cannot be made private").arg(dir);
  }
  return {};
}

bool ownedByUs(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::getuid() && S_ISSOCK(st.st_mode);
}

bool ofScheme(const QString& address) {
  const QUrl u(address, QUrl::StrictMode);
  return u.isValid() && u.scheme() == QLatin1String(SchemeCallback::kScheme);
}

// Desktop entry quoting of an Exec argument.
QString quoteExec(const QString& arg) {
  QString out = arg;
  out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('"'), QStringLiteral("\\\""))
      .replace(QLatin1Char('`'), QStringLiteral("\\`"))
      .replace(QLatin1Char('$'), QStringLiteral("\\$"));
  out.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + out + QLatin1Char('"');
}
}  // namespace

SchemeCallback& SchemeCallback::instance() {
  static SchemeCallback s;
  return s;
}

SchemeCallback::SchemeCallback() = default;
SchemeCallback::~SchemeCallback() {
  server_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SchemeCallback::socketPath() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/tenvo-%1").arg(::getuid());
  return base + QStringLiteral("/tenvo/signin-callback");
}

bool SchemeCallback::listening() const { return server_ && server_->isListening(); }

bool SchemeCallback::listen() {
  if (listening()) return true;
  const QString path = socketPath();
  const QString dir = QFileInfo(path).absolutePath();
  const auto fail = [this](const QString& why) {
    listenError_ = why;
    tenvo::log(QStringLiteral("sign-in callback: not listening: %1").arg(why));
    return false;
  };
  QString wrong = privateFolder(QFileInfo(dir).absolutePath());
  if (wrong.isEmpty()) wrong = privateFolder(dir);
  if (!wrong.isEmpty()) return fail(wrong);
  // the lock's holder owns the socket; it goes with the holder's process
  if (lockFd_ < 0) {
    const int fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(QStringLiteral("the socket's lock cannot be opened"));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return fail(QStringLiteral("another window of this program receives the sign-in"));
    }
    lockFd_ = fd;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // a socket left here belongs to a program that is gone: it held the lock
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    const QString why = server_->errorString();
    server_.reset();
    return fail(why);
  }
  listenError_.clear();
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
        if (s->bytesAvailable() > kMaxAddress) {
          s->abort();
          return;
        }
        if (!s->canReadLine()) return;
        const QString address = QString::fromUtf8(s->readLine(kMaxAddress)).trimmed();
        s->write("ok\n");
        s->disconnectFromServer();
        if (!address.isEmpty()) deliver(address);
      });
    }
  });
  return true;
}

bool SchemeCallback::forwardToRunningInstance(const QString& address, int timeoutMs) {
  if (tooLong(address)) return false;
  const QString path = socketPath();
  if (!ownedByUs(path)) return false;
  struct stat st {};
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077)) {
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  if (address.isEmpty()) return true;  // only asks whether one runs
  socket.write(address.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  return socket.waitForReadyRead(timeoutMs) && socket.readLine().startsWith("ok");
}

bool SchemeCallback::registerDesktopHandler(const QString& exec, const QString& applicationsDir) {
  const QString dir = applicationsDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                                                : applicationsDir;
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\nType=Application\nName=Tenvo sign-in\nNoDisplay=true\n"
                            "Exec=%1 %u\nMimeType=x-scheme-handler/%2;\n")
                            .arg(quoteExec(exec), QLatin1String(kScheme));
  const QByteArray bytes = entry.toUtf8();
  const QByteArrayView parts[] = {bytes};
  return !durable::writeFile(dir, QStringLiteral("tenvo-signin-handler.desktop"), parts);
}

void SchemeCallback::deliver(const QString& address) {
  if (!ofScheme(address)) {
    tenvo::log("sign-in callback: an address of another scheme was ignored");
    return;
  }
  if (!waiter_) {
    tenvo::log("sign-in callback: no sign-in waits; address ignored");
    return;
  }
  if (waiter_->accept && !waiter_->accept(address)) {
    tenvo::log("sign-in callback: an address that is not the waiting sign-in's was ignored");
    return;
  }
  auto w = waiter_->done;
  waiter_.reset();
  w.complete(address);
  if (onAddress) onAddress();
}

QCoro::Task<QString> SchemeCallback::next(std::function<bool(const QString&)> accept, int timeoutMs) {
  if (waiter_) waiter_->done.complete(std::nullopt);  // one step at a time: an older one ends as cancelled
  Completion<std::optional<QString>> w;
  waiter_ = Waiter{w, std::move(accept)};
  const int generation = ++generation_;
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [this, generation, &timedOut] {
    if (!waiter_ || generation != generation_) return;
    timedOut = true;
    cancel();
  });
  timer.start(timeoutMs);
  const std::optional<QString> address = co_await w;
  timer.stop();
  if (timedOut) throw PlatformException(QStringLiteral("TIMEOUT"), QStringLiteral("no answer from the browser"));
  if (!address) throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"));
  co_return *address;
}

void SchemeCallback::cancel() {
  if (!waiter_) return;
  auto w = waiter_->done;
  waiter_.reset();
  w.complete(std::nullopt);
}

QCoro::Task<QString> desktopWebAuthenticate(QUrl url, QString callbackUrlScheme, bool preferEphemeral) {
  Q_UNUSED(preferEphemeral);
  if (callbackUrlScheme != QLatin1String(SchemeCallback::kScheme)) {
    throw PlatformException(QStringLiteral("INVALID"), QStringLiteral("unexpected callback scheme"));
  }
  if (url.scheme() != QLatin1String("https")) {
    throw PlatformException(QStringLiteral("INVALID"), QStringLiteral("sign-in address is not https"));
  }
  auto& cb = SchemeCallback::instance();
  if (!cb.listening() && !cb.listen()) {
    throw PlatformException(QStringLiteral("UNAVAILABLE"), cb.listenError());
  }
  std::function<bool(const QString&)> accept;
  const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  if (!state.isEmpty()) {
    accept = [state](const QString& address) {
      const QStringList states =
          QUrlQuery(QUrl(address)).allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
      return states.size() == 1 && states.first() == state;
    };
  }
  auto next = cb.next(std::move(accept));
  if (!UrlOpener::open(url)) {
    cb.cancel();
    co_await std::move(next);
  }
  {
    auto result = co_await std::move(next);
    co_return result;
  }
}
