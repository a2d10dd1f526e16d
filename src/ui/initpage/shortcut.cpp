/*
 * Each shortcut asks for a picture, makes a project of it with one layer operation entered, shows
 * the editor and then applies a preset to that operation. The common part is
 * createNewProjectWithLayerOpt(), which gives null whenever there is nothing to preset, so the
 * shortcuts simply stop. Otherwise they send an analytics event and fetch the running operation by
 * its type from the project.
 */
#include "ui/initpage/shortcut.h"

#include <QPointer>

#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/filter/filter.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "platform/analytics.h"
#include "texts/s.h"
#include "ui/common/pickers.h"
#include "ui/common/report.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"

namespace {

void sendNewProject(const char* type) {
  analytics().event(QStringLiteral("NewProject"), {{QStringLiteral("type"), QString::fromLatin1(type)}});
}

template <class Op>
std::shared_ptr<Op> runningOp(const std::shared_ptr<Project>& project) {
  // Null without a project, without a running operation, or when the running one is of another
  // type; callers skip their preset then.
  return project ? std::dynamic_pointer_cast<Op>(project->layerOptNt.value()) : nullptr;
}

// The mask editor's removal runs on under its own loading form; nothing waits for it.
void startAutoCutout(const std::shared_ptr<LayerOptMaskEditor>& editor) {
  if (const auto cutout = std::dynamic_pointer_cast<LayerOptCutout>(editor)) {
    detach(cutout->onAutoCutout());
  }
}

// A shortcut's project with the refusal of its operation, or the sentence of a picture that can't be read.
struct Start {
  // Stays null when `unread` is set, as no project is made of an unreadable picture.
  std::shared_ptr<Project> project;
  std::optional<QString> refusal;
  std::optional<QString> unread;
};

QCoro::Task<Start> startOnPicture(PickedFile picked, std::shared_ptr<const LayerOptWidgetData> data) {
  const PictureRead read = co_await readPickedPicture(picked);
  Start start;
  if (!read.image) {
    // Returned as a value and not thrown, so that the user gets the picture's own sentence and not
    // the general one for a failed creation.
    start.unread = pictureFailureText(picked.path(), read);
    co_return start;
  }
  start.project = co_await createProjectWithImage(*read.image);
  // A refusal does not undo the project: both go back to the caller, which still opens the editor.
  start.refusal = start.project->setLayerOpt(std::move(data));
  co_return start;
}

}  // namespace

QCoro::Task<std::shared_ptr<Project>> Shortcut::createNewProjectWithLayerOpt(
    QWidget* context, std::shared_ptr<const LayerOptWidgetData> data) {
  QPointer<QWidget> ctx(context);
  const std::optional<PickedFile> picked = co_await pickerImage();
  if (!picked) co_return std::shared_ptr<Project>();
  // The lambda moves `data` away, so it can be run only once.
  auto shown = withProgress(
      ProgressForm::overlay, S::current().Loading, [&] { return startOnPicture(*picked, std::move(data)); },
      failureIn(S::current().createProjectFailed));
  const std::optional<Start> start = co_await std::move(shown);
  if (!start) co_return std::shared_ptr<Project>();
  if (start->unread) {
    reportFailure(*start->unread);
    co_return std::shared_ptr<Project>();
  }
  const std::shared_ptr<Project> project = start->project;
  const std::optional<QString>& refusal = start->refusal;
  if (ctx) {
    // Done before the refusal is looked at, so the editor shows the new project even without the
    // operation.
    if (Navigator* nav = navigatorOfPage(ctx)) nav->push(Routes::layerImages);
  }
  if (refusal) {
    reportFailure(*refusal);
    // Null although a project exists, which keeps the shortcuts from counting it or applying a
    // preset.
    co_return std::shared_ptr<Project>();
  }
  co_return project;
}

QCoro::Task<void> Shortcut::cutout(QWidget* context) {
  const auto project = co_await createNewProjectWithLayerOpt(context, LayerOptCutout::widgetData());
  if (!project) co_return;
  sendNewProject("shortcutCutout");
  if (const auto op = runningOp<LayerOptCutout>(project)) {
    // Detached, so the shortcut ends while the removal may still be running.
    detach(op->onAutoCutout());
  }
}

QCoro::Task<void> Shortcut::blurBackground(QWidget* context) {
  const auto project = co_await createNewProjectWithLayerOpt(context, LayerOptBlur::widgetData());
  if (!project) co_return;
  sendNewProject("shortcutBlurBackground");
  if (const auto op = runningOp<LayerOptBlur>(project)) {
    // This returns without waiting for the removal, so the mask mode below can be set while it is
    // still at work.
    startAutoCutout(op->maskEditor());
    op->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  }
}

QCoro::Task<void> Shortcut::greyBackground(QWidget* context) {
  const auto project = co_await createNewProjectWithLayerOpt(context, LayerOptAdjust::widgetData());
  if (!project) co_return;
  sendNewProject("shortcutGreyBackground");
  if (const auto op = runningOp<LayerOptAdjust>(project)) {
    startAutoCutout(op->maskEditor());
    op->setModeParams();
    // Comes after setModeParams() so that the picture is drawn with the new parameters.
    op->repaint();
  }
}

QCoro::Task<void> Shortcut::imageFilter(QWidget* context) {
  const auto project = co_await createNewProjectWithLayerOpt(context, LayerOptFilter::widgetData());
  if (!project) co_return;
  sendNewProject("shortcutImageFilter");
  if (const auto op = runningOp<LayerOptFilter>(project)) op->onFilterModeChange(OptFilterMode::reyes);
}
