/*
 * Brings the browser's sign-in answer back to the program that asked for it.
 * desktopWebAuthenticate() makes sure the local socket is listening, registers a waiter through
 * next() and opens the browser. The desktop entry written by registerDesktopHandler() starts a
 * program with the answer's address, and forwardToRunningInstance() sends such an address over the
 * socket. The listening side passes it to deliver(), which completes the waiter if the address
 * fits. There is at most one waiter, and an answer, a timeout, a cancel or a newer step ends it.
 */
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
#include "platform/process_lock.h"
#include "platform/url_opener.h"
#include "storage/durable_file.h"
#include "utils/log.h"

namespace {
constexpr qint64 kMaxAddress = SchemeCallback::kMaxAddress;

// lstat does not follow links, so a link to a socket fails the type check.
bool ownedByUs(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::getuid() && S_ISSOCK(st.st_mode);
}

bool ofScheme(const QString& address) {
  const QUrl u(address, QUrl::StrictMode);
  return u.isValid() && u.scheme() == QLatin1String(SchemeCallback::kScheme);
}

// One argument of a desktop entry's Exec line: quoted as the desktop's command line reads it ("`$\ escaped
// inside double quotes, % doubled), then escaped as a key-file string, which turns each backslash into two.
QString quoteExec(const QString& arg) {
  // The order matters: the outer quotes come after the loop so that they stay unescaped, and the
  // backslashes are doubled last so that those the loop added are doubled too. The argument a$b
  // becomes "a\$b" and then "a\\$b"; 50% becomes "50%%".
  QString quoted;
  for (const QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
  }
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return quoted;
}

// The Exec line that starts `program` with the address. The desktop looks the program up before it expands
// the % codes, so a path with % in it is started through the shell, which is found.
QString execLine(const QString& program) {
  if (!program.contains(QLatin1Char('%'))) return quoteExec(program) + QStringLiteral(" %u");
  // The shell gets the program as $0 and the address as $1. Both are expanded inside quotes, so
  // spaces or shell characters in them are not read as commands.
  return QStringLiteral("sh -c ") + quoteExec(QStringLiteral("exec \"$0\" \"$@\"")) + QLatin1Char(' ') +
         quoteExec(program) + QStringLiteral(" %u");
}
}  // namespace

SchemeCallback& SchemeCallback::instance() {
  static SchemeCallback s;
  return s;
}

SchemeCallback::SchemeCallback() = default;
SchemeCallback::~SchemeCallback() {
  // The socket goes before the lock. The other way round, another program could take the lock and
  // listen while this one is still closing the same path.
  server_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SchemeCallback::socketPath() { return ProcessLock::runtimePath(QStringLiteral("signin-callback")); }

bool SchemeCallback::listening() const { return server_ && server_->isListening(); }

// Becomes the receiver of sign-in answers, or stores the reason in listenError_ and returns false.
// Calling it again while listening changes nothing, and after a failure it may be tried again.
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
    // Not waiting is deliberate in effect: a held lock means another process already listens, and
    // its socket must not be removed below.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return fail(QStringLiteral("another window of this program receives the sign-in"));
    }
    // Kept even if listening fails further down. A later try must not open the file again, because
    // flock would refuse the second descriptor while this one holds the lock.
    lockFd_ = fd;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // a socket left here belongs to a program that is gone: it held the lock
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    const QString why = server_->errorString();
    // Dropped so that listening() stays false and the next call starts with a new server.
    server_.reset();
    return fail(why);
  }
  listenError_.clear();
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      // Bounded in number and in time: idle connections of another local process cannot use up the open
      // files, and the oldest makes room for the newest, which is the browser's answer.
      std::erase_if(connections_, [](const QPointer<QLocalSocket>& c) { return c.isNull(); });
      connections_.emplace_back(s);
      while (connections_.size() > size_t(kMaxConnections)) {
        if (QLocalSocket* oldest = connections_.front()) {
          oldest->abort();
          oldest->deleteLater();
        }
        connections_.pop_front();
      }
      auto* idle = new QTimer(s);
      idle->setSingleShot(true);
      QObject::connect(idle, &QTimer::timeout, s, [s] {
        s->abort();
        s->deleteLater();
      });
      // Started once and not restarted by incoming data, so kIdleMs limits the connection's whole
      // life, and a sender that trickles bytes gains no time. As the socket's child, the timer
      // goes with it.
      idle->start(kIdleMs);
      QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
        if (s->bytesAvailable() > kMaxAddress) {
          s->abort();
          return;
        }
        // An address may arrive in pieces; without a line end yet, the next readyRead looks again.
        if (!s->canReadLine()) return;
        const QString address = QString::fromUtf8(s->readLine(kMaxAddress)).trimmed();
        // Sent before the address is checked, so the sender learns that it was received, not that
        // a sign-in accepted it.
        s->write("ok\n");
        s->disconnectFromServer();
        if (!address.isEmpty()) deliver(address);
      });
    }
  });
  return true;
}

// Blocks the caller, without an event loop, and each of the three waits gets the full timeout:
// with 1000 ms it can take about three seconds. False means that no receiver confirmed the
// address.
bool SchemeCallback::forwardToRunningInstance(const QString& address, int timeoutMs) {
  if (tooLong(address)) return false;
  const QString path = socketPath();
  if (!ownedByUs(path)) return false;
  struct stat st {};
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  // The socket's folder must be a real one of this user's and closed to others before the address
  // is handed over; here a wider mode is refused, not narrowed.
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
  // a line break or another control character cannot be written into a key-file line
  if (std::any_of(exec.begin(), exec.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; })) {
    tenvo::log("sign-in callback: the program's path holds a control character; no desktop entry written");
    return false;
  }
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  // Both values go into one arg() call, which fills the places in a single pass. With chained
  // calls, a "%2" inside the program's path would be taken for the second place.
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\nType=Application\nName=Tenvo sign-in\nNoDisplay=true\n"
                            "Exec=%1\nMimeType=x-scheme-handler/%2;\n")
                            .arg(execLine(exec), QLatin1String(kScheme));
  const QByteArray bytes = entry.toUtf8();
  const QByteArrayView parts[] = {bytes};
  // writeFile() gives a value that tests true on failure, hence the negation.
  return !durable::writeFile(dir, QStringLiteral("tenvo-signin-handler.desktop"), parts);
}

// An address that is refused leaves the waiter in place, so a stray or stale one does not end the
// sign-in in progress.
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
  // The waiter is copied out and cleared before it is completed, so code that runs on completion
  // finds no old waiter and may start a new step.
  auto w = waiter_->done;
  waiter_.reset();
  w.complete(address);
  if (onAddress) onAddress();
}

QCoro::Task<QString> SchemeCallback::next(std::function<bool(const QString&)> accept, int timeoutMs) {
  if (waiter_) waiter_->done.complete(std::nullopt);  // one step at a time: an older one ends as cancelled
  Completion<std::optional<QString>> w;
  waiter_ = Waiter{w, std::move(accept)};
  // Marks this step, so that its timer can't cancel a newer one that has replaced it in waiter_.
  const int generation = ++generation_;
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  // Capturing the local flag by reference holds because the timer lives in the same coroutine
  // frame and is destroyed with it.
  QObject::connect(&timer, &QTimer::timeout, [this, generation, &timedOut] {
    if (!waiter_ || generation != generation_) return;
    timedOut = true;
    cancel();
  });
  timer.start(timeoutMs);
  const std::optional<QString> address = co_await w;
  timer.stop();
  // A timeout ends through cancel() and so also yields no address; the flag is what tells it from
  // a real cancel and must be tested first.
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
  // Both sides are compared fully decoded, so a%2Bb in one address equals a+b in the other.
  const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  // Without a state in the request, accept stays empty and deliver() takes the first address of
  // the scheme.
  if (!state.isEmpty()) {
    accept = [state](const QString& address) {
      const QStringList states =
          QUrlQuery(QUrl(address)).allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
      // A repeated state is refused even when one of its values matches.
      return states.size() == 1 && states.first() == state;
    };
  }
  // The task runs at once up to its wait, so the waiter is in place before the browser opens and a
  // quick answer is not lost.
  auto next = cb.next(std::move(accept));
  if (!UrlOpener::open(url)) {
    // Cancelling completes the waiter with none, so the await below throws CANCELED and the
    // function ends there.
    cb.cancel();
    co_await std::move(next);
  }
  {
    auto result = co_await std::move(next);
    co_return result;
  }
}
