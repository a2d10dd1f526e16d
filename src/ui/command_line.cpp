#include "ui/command_line.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <exception>

#include "draw_engine/operate/operate.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/pickers.h"
#include "ui/navigator.h"
#include "ui/routes.h"
#include "utils/log.h"
#include "utils/path_utils.h"

QCoro::Task<void> openPictureFromCommandLine(QPointer<Navigator> navigator, QString path) {
  // the project folder is set up by the start-up sequence
  for (;;) {
    try {
      if (!appProjectPath().isEmpty()) break;
    } catch (const std::logic_error&) {
      // not set up yet
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("project not created: %1").arg(QString::fromUtf8(e.what())));
      EZDialog::error(QString::fromUtf8(e.what()));
      co_return;
    }
    auto nap = QCoro::sleepFor(std::chrono::milliseconds(20));
    co_await std::move(nap);
  }
  const QString absolute = QFileInfo(path).absoluteFilePath();
  auto decode = readPickedPicture(PickedFile(absolute, kPickerMaxSide, kPickerMaxSide));
  const PictureRead picture = co_await std::move(decode);
  if (!navigator) co_return;
  if (!picture.image) {
    EZDialog::error(pictureFailureText(absolute, picture));
    co_return;
  }
  try {
    auto create = createProjectWithImage(*picture.image);
    co_await std::move(create);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("project not created: %1").arg(QString::fromUtf8(e.what())));
    EZDialog::error(QString::fromUtf8(e.what()));
    co_return;
  }
  if (navigator) navigator->push(Routes::layerImages);
}
