/*
 * Blocking session-bus calls that lock, unlock and query the keyring behind the Secret Service
 * alias "default". The alias is resolved again on every operation, then the operation sends its
 * own call to the object path it got. Locking and unlocking both end by reading the Locked
 * property back, so success rests on the keyring's state and not on the reply alone. A refused
 * call is recorded as a failure of the running test and is not thrown, so the caller goes on after
 * it.
 */
#include "keyring_control.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");

// The field order is the wire order: both operators stream the fields one after another with no
// names, so the service tells them apart by position.
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// Without beginStructure and endStructure the fields would go out as four separate arguments
// instead of one structure.
QDBusArgument& operator<<(QDBusArgument& a, const Secret& s) {
  a.beginStructure();
  a << s.session << s.parameters << s.value << s.contentType;
  a.endStructure();
  return a;
}
// Needed although no secret is read back here: qDBusRegisterMetaType requires both operators.
const QDBusArgument& operator>>(const QDBusArgument& a, Secret& s) {
  a.beginStructure();
  a >> s.session >> s.parameters >> s.value >> s.contentType;
  a.endStructure();
  return a;
}
}  // namespace

Q_DECLARE_METATYPE(Secret)

namespace keyring_control {
namespace {
QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
  m.setArguments(args);
  // A time-out after 10 seconds or an absent service comes back as an error message, so callers
  // check the reply's type before they read its arguments.
  return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

QDBusObjectPath collection() {
  const QDBusMessage r =
      call(kPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"), {"default"});
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
    // ASSERT macros work only in functions that return void, so the failure is recorded and an
    // empty path returned.
    ADD_FAILURE() << "ReadAlias: " << r.errorMessage().toStdString();
    return {};
  }
  return qvariant_cast<QDBusObjectPath>(r.arguments().first());
}
}  // namespace

bool available() {
  // Only a service already running on the bus counts; one that D-Bus could start on demand does
  // not.
  auto* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(kService);
}

void lock() {
  const QDBusObjectPath c = collection();
  const QDBusMessage r = call(kPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                              {QVariant::fromValue(QList<QDBusObjectPath>{c})});
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  ASSERT_TRUE(locked());
}

void unlock() {
  // Must run before the secret is sent, or Qt cannot marshal the type; running it again on later
  // calls does no harm.
  qDBusRegisterMetaType<Secret>();
  const QDBusObjectPath c = collection();
  // A "plain" session transfers the secret unencrypted, so its parameters stay empty. The reply
  // holds the algorithm's output first and the session path second, hence at(1) below.
  const QDBusMessage opened =
      call(kPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
           {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
  Secret master{qvariant_cast<QDBusObjectPath>(opened.arguments().at(1)),
                {},
                QByteArrayLiteral("tenvo-test"),
                QStringLiteral("text/plain")};
  const QDBusMessage r =
      call(kPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
           QStringLiteral("UnlockWithMasterPassword"), {QVariant::fromValue(c), QVariant::fromValue(master)});
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  ASSERT_FALSE(locked());
}

bool locked() {
  const QDBusObjectPath c = collection();
  const QDBusMessage r = call(c.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                              {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
  if (r.type() != QDBusMessage::ReplyMessage) {
    ADD_FAILURE() << "Locked: " << r.errorMessage().toStdString();
    return false;
  }
  // Properties.Get wraps its answer in a D-Bus variant, which has to be unpacked before the
  // boolean can be read.
  return qvariant_cast<QDBusVariant>(r.arguments().first()).variant().toBool();
}
}  // namespace keyring_control
