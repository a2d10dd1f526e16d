#include <QApplication>

#include "draw_engine/operate/operate.h"
#include "kesta/image_background_remove.h"
#include "kesta/kesta_worker.h"
#include "platform/scheme_callback.h"
#include "texts/s.h"
#include "ui/command_line.h"
#include "ui/common/report.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/startup.h"
#include "ui/termination_signals.h"
#include "utils/env.h"

int main(int argc, char** argv) {
  ENV::init();
  QApplication app(argc, argv);
  // Started by the desktop with a sign-in callback: a running program takes it and this one ends.
  const QStringList startArgs = QApplication::arguments();
  const bool callbackStart =
      startArgs.size() > 1 && startArgs.at(1).startsWith(QLatin1String(SchemeCallback::kScheme) + QLatin1Char(':'));
  if (callbackStart && SchemeCallback::tooLong(startArgs.at(1))) {
    reportFailureWithoutWindow(S::current().signInAddressTooLong);
    return 2;
  }
  if (callbackStart && SchemeCallback::forwardToRunningInstance(startArgs.at(1))) return 0;
  QApplication::setApplicationName(QStringLiteral("tenvo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tenvo"));
  QApplication::setApplicationVersion(QStringLiteral(TENVO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(TENVO_PACKAGE_NAME));

  // runs until its first wait; the rest follows from the event loop
  detach(initUtils());
  // the native library loads on the worker while the window comes up
  kestaWorkerStart();
  // entering the cut-out or starting a batch parses the removal network ahead of the first removal
  setRemovalWarmUp([] { return prepareBackgroundRemoval(); });

  MyApp root;
  root.show();
  auto& callback = SchemeCallback::instance();
  callback.listen();
  SchemeCallback::registerDesktopHandler(QApplication::applicationFilePath());
  callback.onAddress = [&root] {
    root.raise();
    root.activateWindow();
  };
  // a callback nobody waits for any more (the program that asked is gone) is dropped with a log line
  if (callbackStart) callback.deliver(startArgs.at(1));
  // A signal ends the run through the event loop, so that the document is dropped as on any other exit.
  onTerminationSignal([](int) { QCoreApplication::exit(0); });
  const QStringList args = QApplication::arguments();
  if (args.size() > 1 && !callbackStart) {
    detach(openPictureFromCommandLine(root.navigator(), args.at(1)));
  }
  const int code = app.exec();
  // The document goes while the application's objects still exist.
  setOpenProject(nullptr);
  return code;
}
