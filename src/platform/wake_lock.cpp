/*
 * Asks the session's screen saver over D-Bus to stay off and gives the request back by its cookie.
 * enable() sends Inhibit and returns without waiting; the answer arrives later in the watcher's
 * lambda, which keeps the cookie, or releases it if the wish has changed since. Switching off and
 * the destructor release a cookie already held.
 */
#include "platform/wake_lock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "utils/log.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

std::unique_ptr<WakeLock>& shared() {
  static std::unique_ptr<WakeLock> lock;
  return lock;
}

bool serviceThere() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    tenvo::log("wake lock: no session bus; the screen saver is left alone");
    return false;
  }
  if (!bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
    tenvo::log("wake lock: no screen saver service on the session bus; nothing to inhibit");
    return false;
  }
  return true;
}

void unInhibit(quint32 cookie) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
  m << cookie;
  QDBusConnection::sessionBus().asyncCall(m);
}

}  // namespace

WakeLock& WakeLock::instance() {
  auto& l = shared();
  if (!l) l = std::make_unique<ScreenSaverWakeLock>();
  return *l;
}

void WakeLock::setInstance(std::unique_ptr<WakeLock> lock) { shared() = std::move(lock); }

ScreenSaverWakeLock::~ScreenSaverWakeLock() {
  if (cookie_) unInhibit(cookie_);
}

void ScreenSaverWakeLock::enable(bool on, const QString& reason) {
  if (on == on_) return;
  on_ = on;
  // Numbers the switches so that an answer can be matched to its request. On, off, on gives 1, 2,
  // 3: the cookie answering 1 is released and the one answering 3 is kept. With on_ as the only
  // test both would be taken, and the second would overwrite the first, which could then not be
  // released.
  const int generation = ++generation_;
  if (!on) {
    if (cookie_) unInhibit(std::exchange(cookie_, 0));
    return;
  }
  // on_ stays true without a service: enabled() tells what was asked for, and another try needs a
  // switch off and on.
  if (!serviceThere()) return;
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
  m << QCoreApplication::applicationName() << reason;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), calls_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this, generation](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     QDBusPendingReply<quint32> reply = *w;
                     if (reply.isError()) {
                       tenvo::log(QStringLiteral("wake lock: inhibit refused: %1").arg(reply.error().message()));
                       return;
                     }
                     // switched off (or on anew) while the answer was on its way
                     if (generation != generation_ || !on_) {
                       unInhibit(reply.value());
                       return;
                     }
                     cookie_ = reply.value();
                   });
}
