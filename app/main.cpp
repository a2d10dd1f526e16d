#include <QApplication>
#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "draw_engine/operate/operate.h"
#include "kesta/kesta_worker.h"
#include "ui/common/pickers.h"
#include "ui/common/toast.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/routes.h"
#include "ui/startup.h"
#include "ui/termination_signals.h"
#include "utils/env.h"
#include "utils/log.h"
#include "utils/path_utils.h"

namespace {

// `tenvo photo.jpg`: a new project from the picture, opened in the editor.
QCoro::Task<void> openImageFromCommandLine(QPointer<MyApp> root, QString path) {
  // the project folder is set up by the start-up sequence
  for (;;) {
    try {
      if (!appProjectPath().isEmpty()) break;
    } catch (const std::logic_error&) {
      // not set up yet
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("project not created: %1").arg(QString::fromUtf8(e.what())));
      Toast::show(QString::fromUtf8(e.what()));
      co_return;
    }
    auto nap = QCoro::sleepFor(std::chrono::milliseconds(20));
    co_await std::move(nap);
  }
  auto decode = pickedFileToImage(PickedFile(QFileInfo(path).absoluteFilePath(), kPickerMaxSide, kPickerMaxSide));
  const std::optional<QImage> image = co_await std::move(decode);
  if (!root) co_return;
  if (!image) {
    tenvo::log(QStringLiteral("not an image: %1").arg(path));
    Toast::show(QStringLiteral("Not an image: %1").arg(QFileInfo(path).fileName()));
    co_return;
  }
  try {
    auto create = createProjectWithImage(*image);
    co_await std::move(create);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("project not created: %1").arg(QString::fromUtf8(e.what())));
    co_return;
  }
  if (root && root->navigator()) root->navigator()->push(Routes::layerImages);
}

}  // namespace

int main(int argc, char** argv) {
  ENV::init();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tenvo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tenvo"));
  QApplication::setApplicationVersion(QStringLiteral(TENVO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(TENVO_PACKAGE_NAME));

  // runs until its first wait; the rest follows from the event loop
  initUtils();
  // the native library loads on the worker while the window comes up
  kestaWorkerStart();

  MyApp root;
  root.show();
  // A signal ends the run through the event loop, so that the document is dropped as on any other exit.
  onTerminationSignal([](int) { QCoreApplication::exit(0); });
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) {
    auto open = openImageFromCommandLine(&root, args.at(1));
    Q_UNUSED(open);
  }
  const int code = app.exec();
  // The document goes while the application's objects still exist.
  gCurrentProject.reset();
  return code;
}
