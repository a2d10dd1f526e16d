/*
 * Exports the open project as an image file: a page with a preview, the image settings and a save
 * button. The button starts onSave(), a coroutine that asks for a path, runs exportProjectImage()
 * behind a progress form and, on success, closes the page. Painting, encoding and writing happen
 * on a pool thread from a snapshot of the project. The page can be destroyed while onSave() is
 * suspended, so its members are reached only through a guarded pointer after that.
 */
#include "ui/export_image/export_image.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "draw_engine/affine_transform.h"
#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "kesta/image_encode.h"
#include "platform/analytics.h"
#include "platform/file_dialogs.h"
#include "storage/byte_store.h"
#include "storage/file_ops.h"
#include "storage/temp_journal.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "ui/common/toast.h"
#include "ui/export_image/image_save_param_setting.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/log.h"

// One set of parameters lives as long as the program. The page gives it to the settings panel and
// onSave() reads it, so a page opened later starts from what it then holds.
ImageSaveParam& exportImageParam() {
  static ImageSaveParam param;
  return param;
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments.
QCoro::Task<void> exportProjectImage(std::shared_ptr<Project> project, ImageSaveParam param, QString path) {
  // JPEG has no transparency, so only this format is rendered with the white flag set.
  const bool white = param.format == ExportImageFormat::JPEG;
  const ExportImageFormat format = param.format;
  const int quality = kExportQuality.whole(param.quality);
  nativeFormatCode(format);  // an unsupported format fails before anything is painted
  // Taken before the first suspension: edits made while the pool paints and encodes don't reach the file.
  auto snap = std::make_shared<const PaintSnapshot>(project->snapshotAt(param.size));
  // Painted once in bands, then rewritten in place by the encoder, whose bytes go straight to the file.
  tenvo::PoolFuture<FileFault> job = tenvo::runOnPool([snap, white, format, quality, path] {
    QImage image = renderSnapshot(*snap, QImage::Format_RGBA8888_Premultiplied, white);
    FileFault fault;
    imageEncodeConsuming(image, format, quality, [&](QByteArrayView bytes) {
      // Thrown before anything is written; the exception comes out of the co_await below.
      if (bytes.isEmpty()) throw std::runtime_error("the encoder gave no bytes");
      const QFileInfo target(path);
      const QByteArrayView parts[] = {bytes};
      fault = writeFileIn(target.absolutePath(), target.fileName(), parts, false, noteUserTemporary);
    });
    return fault;
  });
  const FileFault fault = co_await std::move(job);
  // A write fault travels back as a value and is raised here, on the awaiting side, so the caller
  // handles it like the exceptions from the job.
  fault.raise();
}

ExportPreview::ExportPreview(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("ExportPreview"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ExportPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::colors().surfaceVariant);
  // Without a board the preview is just its plain background.
  if (!project_ || !project_->board()) return;
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QSizeF boardSize = project_->board()->size();
  AffineTransform t;
  if (!t.fitToRect(boardSize, QRectF(rect()))) return;
  const QRectF view = printTransBgOfBoard(&p, t, QRectF(QPointF(0, 0), boardSize));
  // Limits the project's drawing to the board's area as fitted into the widget.
  p.setClipRect(view);
  // Save and restore keep changes the canvas makes to the painter from outlasting the drawing.
  p.save();
  CanvasPlus canvas(&p);
  project_->paintToCanvas(canvas, t, LayerDrawOpt{.clip = true, .decoration = false});
  p.restore();
}

ExportImagePage::ExportImagePage(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  // Checked first, as the lines below use the project without asking again.
  if (!project_) throw std::logic_error("ExportImagePage: no open project");
  setObjectName(QStringLiteral("ExportImagePage"));
  QVBoxLayout* column = pageColumn(this);
  const S& s = S::current();
  column->addWidget(leavingTopBar(this, s.Export_Image, 18, QStringLiteral("close")));
  column->addWidget(new ExportPreview(project_, this), 1);
  settings_ = new ImageSaveParamSetting(exportImageParam(), project_->board()->size(), 20, this);
  column->addWidget(settings_);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 0, 20, 20);
  // The click handler returns at the first suspension, and the detached coroutine goes on by
  // itself.
  saveButton_ = new RoundButton({.text = s.Save,
                                 .onPressed = [this] { detach(onSave()); },
                                 .icon = IconGlyph::material(QStringLiteral("photo_library")),
                                 .radius = 4,
                                 .padding = QMargins(12, 12, 12, 12)},
                                this);
  saveButton_->setObjectName(QStringLiteral("ExportSaveButton"));
  buttons->addWidget(saveButton_, 1);
  column->addLayout(buttons);
}

QCoro::Task<void> ExportImagePage::onSave() {
  // A second click during a save does nothing. Each way out below must clear the flag while the
  // page exists, or the button would stay dead.
  if (saving_) co_return;
  saving_ = true;
  QPointer<ExportImagePage> self(this);
  // A copy, so settings changed while the file dialog is open don't alter this save.
  const ImageSaveParam param = exportImageParam();
  const QString suffix = getImageFormatSuffix(param.format);
  std::optional<QString> path;
  try {
    // The suffix includes its dot: ".png" would give the name "tenvo_image.png" and the filter
    // "png".
    path = co_await FileDialogs::instance().saveFile(QStringLiteral("tenvo_image") + suffix, suffix.mid(1));
  } catch (...) {
    // a typed name that can't be written as typed
    reportFailure(std::current_exception());
    if (self) self->saving_ = false;
    co_return;
  }
  if (path) path = withSuffix(*path, suffix, imageFormatSuffixes(param.format));
  if (!path) {
    // cancelled: nothing to say
    if (self) self->saving_ = false;
    co_return;
  }
  // A local copy keeps the project alive even if the page goes during the export.
  const std::shared_ptr<Project> project = project_;
  // a failure replaces the loading form; the page stays. A file fault says the system's reason under it.
  auto shown = withProgress(
      ProgressForm::dialog, S::current().savingImage, [&] { return exportProjectImage(project, param, *path); },
      [target = *path](std::exception_ptr error) {
        tenvo::log(QStringLiteral("export: %1 not written: %2").arg(target, tenvo::exceptionText(error)));
        return failureText(S::current().saveImageFailed, error);
      });
  const bool ok = co_await std::move(shown);
  // Sent for success and failure alike, but not for a cancelled dialog, which returned earlier.
  analytics().event(QStringLiteral("ExportImage"),
                    {{QStringLiteral("type"), QStringLiteral("saveFile")},
                     {QStringLiteral("result"), ok ? QStringLiteral("true") : QStringLiteral("false")}});
  if (!ok) {
    if (self) self->saving_ = false;
    co_return;
  }
  // Shown before the page is checked, so the user hears of the success even if the page is already
  // gone.
  Toast::show(S::current().Save_image_to_album_successfully);
  if (!self) co_return;
  self->saving_ = false;
  if (Navigator* nav = navigatorOfPage(self)) {
    // Pops only while this page is the current one; otherwise a different page would be closed.
    if (nav->currentPage() == self) nav->pop();
  }
}

void registerExportImageRoute() {
  // The factory reads the open project when it is run, not when the route is registered.
  Navigator::registerRoute(Routes::exportImages, [] { return new ExportImagePage(openProject()); });
}
