/*
 * Turns SIGTERM and SIGINT into ordinary calls on the event loop. The handler writes the signal's
 * number as one byte into a socket pair, and a notifier on the other end reads it and runs the
 * stored callback.
 */
#include "ui/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "utils/log.h"

namespace {

int gPipe[2] = {-1, -1};

std::function<void(int)>& callback() {
  static std::function<void(int)> f;
  return f;
}

extern "C" void writeSignal(int sig) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void onTerminationSignal(std::function<void(int)> onSignal) {
  callback() = std::move(onSignal);
  if (gPipe[0] >= 0) return;
  // Non-blocking on both ends: the handler can't hang on a full buffer, and the read loop below
  // ends once the bytes are used up.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
    tenvo::log("signals: no socket pair; SIGTERM and SIGINT end the program at once");
    return;
  }
  // Lives as long as the program.
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
      tenvo::log(QStringLiteral("signal %1: ending").arg(int(byte)));
      if (callback()) callback()(int(byte));
    }
  });
  // Installed last, so the handler never runs without an open socket to write to.
  struct sigaction action {};
  action.sa_handler = writeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}
