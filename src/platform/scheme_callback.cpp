#include "platform/scheme_callback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

#include "platform/platform_exception.h"
#include "platform/url_opener.h"
#include "utils/log.h"

namespace {
constexpr qint64 kMaxAddress = 8192;

// The folder exists, is ours and nobody else may enter it.
bool privateFolder(const QString& dir) {
  QDir().mkpath(dir);
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  struct stat st {};
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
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
SchemeCallback::~SchemeCallback() = default;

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
  if (!privateFolder(QFileInfo(dir).absolutePath()) || !privateFolder(dir)) {
    tenvo::log(QStringLiteral("sign-in callback: %1 is not private to this user; not listening").arg(dir));
    return false;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  bool ok = server_->listen(path);
  // a socket left by a program that is gone
  if (!ok && ownedByUs(path) && !forwardToRunningInstance(QString(), 300)) {
    QLocalServer::removeServer(path);
    ok = server_->listen(path);
  }
  if (!ok) {
    tenvo::log(QStringLiteral("sign-in callback: cannot listen: %1").arg(server_->errorString()));
    server_.reset();
    return false;
  }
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
  const QString path = socketPath();
  if (!ownedByUs(path) || !privateFolder(QFileInfo(path).absolutePath())) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  if (address.isEmpty()) return true;  // only asks whether one runs
  socket.write(address.toUtf8().left(kMaxAddress) + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  return socket.waitForReadyRead(timeoutMs) && socket.readLine().startsWith("ok");
}

bool SchemeCallback::registerDesktopHandler(const QString& exec, const QString& applicationsDir) {
  const QString dir = applicationsDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                                                : applicationsDir;
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  QSaveFile f(dir + QStringLiteral("/tenvo-signin-handler.desktop"));
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\nType=Application\nName=Tenvo sign-in\nNoDisplay=true\n"
                            "Exec=%1 %u\nMimeType=x-scheme-handler/%2;\n")
                            .arg(quoteExec(exec), QLatin1String(kScheme));
  f.write(entry.toUtf8());
  return f.commit();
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
  auto w = *waiter_;
  waiter_.reset();
  w.complete(address);
  if (onAddress) onAddress();
}

QCoro::Task<QString> SchemeCallback::next() {
  if (waiter_) waiter_->complete(std::nullopt);  // one step at a time: an older one ends as cancelled
  Completion<std::optional<QString>> w;
  waiter_ = w;
  const std::optional<QString> address = co_await w;
  if (!address) throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"));
  co_return *address;
}

void SchemeCallback::cancel() {
  if (!waiter_) return;
  auto w = *waiter_;
  waiter_.reset();
  w.complete(std::nullopt);
}

QCoro::Task<QString> desktopWebAuthenticate(QUrl url, QString callbackUrlScheme, bool preferEphemeral) {
  Q_UNUSED(preferEphemeral);
  if (callbackUrlScheme != QLatin1String(SchemeCallback::kScheme)) {
    throw PlatformException(QStringLiteral("INVALID"), QStringLiteral("unexpected callback scheme"));
  }
  auto& cb = SchemeCallback::instance();
  if (!cb.listening() && !cb.listen()) {
    throw PlatformException(QStringLiteral("UNAVAILABLE"), QStringLiteral("no callback socket"));
  }
  if (url.scheme() != QLatin1String("https")) {
    throw PlatformException(QStringLiteral("INVALID"), QStringLiteral("sign-in address is not https"));
  }
  auto next = cb.next();
  if (!UrlOpener::open(url)) {
    cb.cancel();
    co_await std::move(next);
  }
  {
    auto result = co_await std::move(next);
    co_return result;
  }
}
