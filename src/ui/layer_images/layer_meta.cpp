/*
 * Holds the table of layer kinds and the actions behind the layers panel: adding a picture or a
 * colour, merging two layers and transferring colours. An action first asks or checks, then awaits
 * the project's coroutine, and turns a refusal into a message for the user. The add entries start
 * their coroutine detached, so errors of the pickers are caught and reported inside the actions.
 */
#include "ui/layer_images/layer_meta.h"

#include <exception>
#include <optional>

#include "draw_engine/layer/layer_image.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/pickers.h"
#include "ui/common/report.h"
#include "ui/layer_images/editor_main_area.h"
#include "utils/log.h"

IconGlyph layerIcon(const char* name) { return IconGlyph::material(QString::fromLatin1(name)); }

// The two must be different layers above the board, within the list, and of type LayerImage. With
// 3 layers the indices 1 and 2 can pass, while 0 and 2 or 1 and 1 are refused.
bool canHarmonize(const Project& project, int referenceIndex, int index) {
  const auto& layers = project.layers();
  auto isImage = [&](int i) {
    return i >= 1 && i < int(layers.size()) && dynamic_cast<const LayerImage*>(layers[size_t(i)].get());
  };
  return referenceIndex != index && isImage(referenceIndex) && isImage(index);
}

QCoro::Task<void> harmonizeWithOverlay(std::shared_ptr<Project> project, int referenceIndex, int index) {
  // Checked here again, although the menu of the layer list offers the entry after the same test:
  // the layers can have changed in between, and other callers get a message instead of a silent
  // refusal.
  if (!canHarmonize(*project, referenceIndex, index)) {
    const S& s = S::current();
    reportFailure(s.works_on_image_layers_only.arg(s.Harmonize));
    co_return;
  }
  // The lambda may capture by reference because the parameters live in this coroutine's frame,
  // which lasts until the awaited work has ended.
  auto shown = withProgress(ProgressForm::overlay, S::current().Running + QStringLiteral("..."),
                            [&] { return project->harmonizeLayer(referenceIndex, index); });
  co_await std::move(shown);
}

// There are two ways to fail: an exception is reported with its own cause, and an answer of false
// with a general sentence. The co_return in the handler keeps the second message from following
// the first.
QCoro::Task<void> mergeLayersReported(std::shared_ptr<Project> project, int first, int second) {
  try {
    auto merge = project->mergerLayer(first, second);
    if (co_await std::move(merge)) co_return;
  } catch (...) {
    reportFailure(std::current_exception());
    co_return;
  }
  reportFailure(S::current().layers_not_merged);
}

const std::map<LayerType, LayerMeta>& layerMetaList() {
  // Made again on each call, so that the labels follow the language.
  static std::map<LayerType, LayerMeta> table;
  // The same map object is filled anew, so a reference returned earlier stays valid but its
  // entries, and iterators into it, do not. Copy what has to outlast the next call.
  table = [] {
    const S& s = S::current();
    std::map<LayerType, LayerMeta> t;
    // The empty action marks a kind the user can't add; LayerWidget leaves it out of its menu.
    t[LayerType::board] = LayerMeta{s.board, layerIcon("note_alt"), {}};
    t[LayerType::image] = LayerMeta{s.image, layerIcon("image"), [](QWidget* context, std::shared_ptr<Project> p) {
                                      detach(onAddImage(context, std::move(p)));
                                    }};
    // The starting colour is read when the entry is chosen, so it follows the theme of that
    // moment.
    t[LayerType::color] = LayerMeta{s.color, layerIcon("palette"), [](QWidget* context, std::shared_ptr<Project> p) {
                                      detach(onAddFilling(context, std::move(p), AppTheme::colors().primary));
                                    }};
    return t;
  }();
  return table;
}

namespace {

// Adds the picked picture as a layer; answers the sentence of a picture that can't be read instead.
QCoro::Task<std::optional<QString>> addPicture(std::shared_ptr<Project> project, PickedFile file) {
  const PictureRead picture = co_await readPickedPicture(file);
  if (!picture.image) co_return pictureFailureText(file.path(), picture);
  // Without a project the picture is read but not added, and that counts as success.
  if (project) co_await addImageToProject(project, *picture.image);
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<void> onAddImage(QWidget* context, std::shared_ptr<Project> project) {
  Q_UNUSED(context);
  std::optional<PickedFile> file;
  try {
    auto pick = pickerImage();
    file = co_await std::move(pick);
  } catch (...) {
    reportFailure(std::current_exception());
    co_return;
  }
  // An empty answer means the pick was cancelled, so no overlay appears.
  if (!file) co_return;
  auto shown =
      withProgress(ProgressForm::overlay, S::current().Loading, [&] { return addPicture(std::move(project), *file); });
  // The outer optional is empty when the progress call brought back no answer, and nothing more is
  // said here. The inner one comes from addPicture: empty on success, otherwise the sentence to
  // show.
  const std::optional<std::optional<QString>> added = co_await std::move(shown);
  if (added && *added) reportFailure(**added);
}

QCoro::Task<void> onAddFilling(QWidget* context, std::shared_ptr<Project> project, QColor startColor) {
  // Declared outside the try block so that the chosen colour outlives it; it stays empty when the
  // dialog is dismissed.
  std::optional<QColor> color;
  try {
    auto pick = pickerColor(context, startColor);
    color = co_await std::move(pick);
  } catch (...) {
    reportFailure(std::current_exception());
    co_return;
  }
  if (!color || !project) co_return;
  auto add = addColorToProject(project, *color);
  co_await std::move(add);
}
