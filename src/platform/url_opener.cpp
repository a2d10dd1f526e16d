/*
 * Checks an address's scheme, then passes it to a function that opens it; that opener and the mail
 * probe sit in static slots that can be replaced. open() and canOpen() both ask isAllowed() first,
 * so neither slot is reached for a refused address. The slots are called without a test for empty,
 * since the setters put the default back in that case.
 */
#include "platform/url_opener.h"

#include <QCoroProcess>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include "utils/log.h"

namespace {
bool systemOpen(const QUrl& url) { return QDesktopServices::openUrl(url); }

UrlOpener::Backend& backend() {
  static UrlOpener::Backend b = systemOpen;
  return b;
}

// The desktop's default handler of mailto addresses, as xdg-mime reports it.
QCoro::Task<bool> desktopHasMailHandler() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) co_return false;
  QProcess process;
  process.setProgram(program);
  process.setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
  auto p = qCoro(process);
  if (!co_await p.start(QIODevice::ReadOnly, std::chrono::milliseconds(3000))) co_return false;
  co_await p.waitForFinished(3000);
  // Still running after 3 s: it is killed and given up to 1 s to end before the QProcess is
  // destroyed.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    co_await p.waitForFinished(1000);
    co_return false;
  }
  co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0 &&
      !process.readAllStandardOutput().trimmed().isEmpty();
}

UrlOpener::MailHandlerProbe& mailProbe() {
  static UrlOpener::MailHandlerProbe p = desktopHasMailHandler;
  return p;
}
}  // namespace

bool UrlOpener::isAllowed(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A bare "mailto:" has an empty path and is refused.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return scheme == QLatin1String("https") && !url.host().isEmpty();
}

bool UrlOpener::open(const QUrl& url) {
  if (!isAllowed(url)) {
    tenvo::log(QStringLiteral("url: refused to open an address with scheme \"%1\"").arg(url.scheme()));
    return false;
  }
  return backend()(url);
}

QCoro::Task<bool> UrlOpener::canOpen(QUrl url) {
  if (!isAllowed(url)) co_return false;
  if (url.scheme().toLower() != QLatin1String("mailto")) co_return true;
  // A copy, so that a probe replaced during the wait stays alive until its coroutine ends.
  const MailHandlerProbe probe = mailProbe();
  co_return co_await probe();
}

void UrlOpener::setBackend(Backend b) { backend() = b ? std::move(b) : Backend(systemOpen); }

void UrlOpener::setMailHandlerProbe(MailHandlerProbe probe) {
  mailProbe() = probe ? std::move(probe) : MailHandlerProbe(desktopHasMailHandler);
}
