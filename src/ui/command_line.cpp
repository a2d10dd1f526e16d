/*
 * A coroutine that awaits three stages in turn, the folders, the decoding and the project, and
 * ends with a report at the first that fails, so the editor is pushed only after all of them
 * succeed.
 */
#include "ui/command_line.h"

#include <QFileInfo>
#include <exception>

#include "draw_engine/operate/operate.h"
#include "texts/s.h"
#include "ui/common/pickers.h"
#include "ui/common/report.h"
#include "ui/navigator.h"
#include "ui/routes.h"

QCoro::Task<void> openPictureFromCommandLine(QPointer<Navigator> navigator, QString path, Completion<> foldersReady) {
  try {
    co_await foldersReady;
  } catch (...) {
    reportFailure(S::current().createProjectFailed, std::current_exception());
    co_return;
  }
  const QString absolute = QFileInfo(path).absoluteFilePath();
  auto decode = readPickedPicture(PickedFile(absolute, kPickerMaxSide, kPickerMaxSide));
  const PictureRead picture = co_await std::move(decode);
  // The navigator can be destroyed while the coroutine is suspended, so it is tested after the
  // decoding and again before the push.
  if (!navigator) co_return;
  if (!picture.image) {
    reportFailure(pictureFailureText(absolute, picture));
    co_return;
  }
  try {
    co_await createProjectWithImage(*picture.image);
  } catch (...) {
    reportFailure(S::current().createProjectFailed, std::current_exception());
    co_return;
  }
  if (navigator) navigator->push(Routes::layerImages);
}
