/*
 * Holds the layer list and the current index and turns edits into undoable steps. An edit checks
 * its indexes and that the history is idle, has a command run and recorded, and where needed
 * queues a list announcement and a repaint. Index 0 is the board, which validIndex leaves out.
 * Undo and redo go to the open operation's history when it has one, otherwise to the project's.
 * Coroutines that use the project after an await first check a weak pointer, since the project may
 * be destroyed while they are suspended.
 */
#include "draw_engine/project/project.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/layer_edit.h"
#include "draw_engine/commands/layer_list_commands.h"
#include "draw_engine/commands/layer_state_commands.h"
#include "draw_engine/commands/resize_board_command.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/layer_load.h"
#include "draw_engine/project/anchor_point.h"
#include "kesta/enhanced_image_color_transfer.h"
#include "kesta/image_background_remove.h"
#include "platform/analytics.h"
#include "storage/byte_store.h"
#include "storage/path_utils.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "utils/log.h"

namespace {

// The layer's rectangle through its transform, in board space.
QPainterPath boardOutline(const Layer& layer) {
  // The corners are transformed one by one, in order around the rectangle, so a rotated layer
  // gives its true outline and not an upright box.
  QPainterPath path;
  const QSizeF s = layer.size();
  path.moveTo(layer.affine().transform(QPointF(0, 0)));
  path.lineTo(layer.affine().transform(QPointF(s.width(), 0)));
  path.lineTo(layer.affine().transform(QPointF(s.width(), s.height())));
  path.lineTo(layer.affine().transform(QPointF(0, s.height())));
  path.closeSubpath();
  return path;
}

bool isListed(const std::vector<std::shared_ptr<Layer>>& layers, const std::shared_ptr<Layer>& layer) {
  return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

}  // namespace

Project::Project()
    : unredoManager(std::make_unique<ProjectUnredo>(undoAbleNt, redoAbleNt)),
      announceContext_(std::make_unique<QObject>()) {
  // The callbacks hold a plain `this`, which works because the project owns the manager.
  unredoManager->setBeforeCallback([this](const OptRecord& r) { return beforeUnredoCallback(r); });
  unredoManager->setAfterCallback([this](const OptRecord& r) { return afterUnredoCallback(r); });
}

std::shared_ptr<Project> Project::create(std::optional<ProjectInfo> projectInfo) {
  // The constructor is private, so std::make_shared can't be used. The shared pointer has to exist
  // before weak_from_this() gives layers a usable host.
  std::shared_ptr<Project> project(new Project());
  project->initProjectSave(project.get(), std::move(projectInfo));
  return project;
}

Project::~Project() = default;

// The reference points into layers_ and holds only until the list changes; copy the pointer to
// keep the layer longer.
const std::shared_ptr<Layer>& Project::board() const {
  if (layers_.empty()) throw std::logic_error("the project has no board");
  return layers_.front();
}

std::shared_ptr<Layer> Project::currentLayer() const {
  // The index starts at -1, so a project without a current layer answers null.
  const int i = curLayerIndexNt_.value();
  if (i < 0 || i > lastIndex()) return nullptr;
  return layers_[size_t(i)];
}

// An index out of range is ignored, not clamped. The board, index 0, may be made current.
void Project::setCurrentLayer(int index) {
  if (index == curLayerIndexNt_.value()) return;
  if (index < 0 || index > lastIndex()) return;
  curLayerIndexNt_.set(index);
  repaint();
}

bool Project::canChange() const { return !unredoManager->isBusy(); }

// An index equal to the list's size appends. The index is not checked here.
void Project::insertLayer(int index, std::shared_ptr<Layer> layer) {
  layer->setHost(weak_from_this());
  layers_.insert(layers_.begin() + index, std::move(layer));
}

std::shared_ptr<Layer> Project::takeLayer(int index) {
  auto layer = layers_[size_t(index)];
  layers_.erase(layers_.begin() + index);
  return layer;
}

// LayerEdit is a friend of Project, which lets code outside the class change the private list and
// index. These functions add no undo step and queue no list announcement; that is left to the
// caller.
void LayerEdit::insert(Project& project, int index, std::shared_ptr<Layer> layer) {
  project.insertLayer(index, std::move(layer));
}

std::shared_ptr<Layer> LayerEdit::take(Project& project, int index) { return project.takeLayer(index); }

void LayerEdit::put(Project& project, int index, std::shared_ptr<Layer> layer) {
  layer->setHost(project.weak_from_this());
  project.layers_[size_t(index)] = std::move(layer);
}

// Unlike setCurrentLayer, this neither checks the range nor asks for a repaint.
void LayerEdit::setCurrentIndex(Project& project, int index) { project.curLayerIndexNt_.set(index); }

bool LayerEdit::valid(const Project& project, int index) { return project.validIndex(index); }

// Only lowers the index: with three layers left, 4 becomes 2. On an empty list it becomes -1.
void Project::clampCurrentIndex() {
  if (curLayerIndexNt_.value() > lastIndex()) curLayerIndexNt_.set(lastIndex());
}

// The board goes straight into the list, so no undo can take it out. The current index stays as it
// was, -1 on a new project.
void Project::createBoard(QSizeF size) {
  if (!layers_.empty()) throw std::logic_error("createBoard: the project has a board already");
  auto board = std::make_shared<LayerBoard>(size);
  board->setHost(weak_from_this());
  board->updateThumbnail();
  layers_.push_back(board);
}

std::shared_ptr<LayerImage> Project::addImageLayer(const QImage& image) {
  if (image.isNull() || !canChange()) return nullptr;
  // Checked before the board is made, so a refused picture leaves an empty project empty. The
  // product is taken in 64 bits because width times height can overflow an int.
  if (!withinLoadBudget(*this, qint64(image.width()) * image.height())) return nullptr;
  if (layers_.empty()) createBoard(QSizeF(image.size()));
  auto layer = std::make_shared<LayerImage>(pixelFolder);
  analytics().event("NewLayer", {{"type", enumName(LayerType::image)}});
  layer->setImage(image);
  // A picture that joins other layers is fitted to the board. The first one above the board keeps
  // its own placement; in an empty project the board has just taken its size.
  if (layers_.size() > 1) layer->fitBoardSizePos(board()->size());
  pushLayer(layer);
  // The cut-out's network is parsed while the user looks at the picture.
  warmUpBackgroundRemoval();
  return layer;
}

void Project::pushLayer(std::shared_ptr<Layer> layer) {
  // The layer must be in the list before lastIndex() is read, or the layer below it would become
  // current.
  runStep(std::make_shared<AddLayerCommand>(*this, std::move(layer)));
  setCurrentLayer(lastIndex());
  notifierLayerListChange();
  repaint();
}

std::shared_ptr<LayerColor> Project::addColorLayer(const QColor& color) {
  if (layers_.empty()) throw std::logic_error("addColorLayer: the project has no board");
  if (!canChange()) return nullptr;
  auto layer = std::make_shared<LayerColor>();
  analytics().event("NewLayer", {{"type", enumName(LayerType::color)}});
  layer->setSize(board()->size());
  layer->setColor(color);
  pushLayer(layer);
  return layer;
}

// Run comes first: if it throws, nothing is recorded.
void Project::runStep(const std::shared_ptr<ImmediateCommand>& step) {
  step->run();
  unredoManager->add(step);
}

// Nothing here awaits, so the deletion is done when the call returns and the task only carries the
// answer.
QCoro::Task<bool> Project::deleteLayer(int index) {
  if (!validIndex(index) || !canChange()) co_return false;
  runStep(std::make_shared<RemoveLayerCommand>(*this, index, layers_[size_t(index)]));
  notifierLayerListChange();
  repaint();
  co_return true;
}

bool Project::copyLayer(int index) {
  if (!validIndex(index) || !canChange()) return false;
  if (!withinLoadBudget(*this, imagePixelsOf(*layers_[size_t(index)]), 0, &S::projectCopyTooLarge)) return false;
  runStep(std::make_shared<CopyLayerCommand>(*this, index));
  notifierLayerListChange();
  repaint();
  return true;
}

bool Project::moveLayer(int from, int to) {
  // harmonizeLayer finds its layer again by index after its wait; a move meanwhile would make it
  // drop the result.
  if (harmonizing_ || from == to || !validIndex(from) || !validIndex(to) || !canChange()) return false;
  runStep(std::make_shared<MoveLayerCommand>(*this, from, to));
  notifierLayerListChange();
  repaint();
  return true;
}

QCoro::Task<bool> Project::mergerLayer(int first, int second) {
  if (first == second || !validIndex(first) || !validIndex(second) || !canChange()) co_return false;
  const int a = first, b = second;
  auto A = layers_[size_t(a)];
  auto B = layers_[size_t(b)];

  QPainterPath outline = boardOutline(*A);
  outline.addPath(boardOutline(*B));
  // The box around both transformed outlines, in board space; its size becomes the merged
  // picture's, one pixel to a board unit.
  const QRectF bounds = outline.boundingRect();
  // The fraction is dropped: bounds 100.7 wide give 100 columns. A side that comes to 0 is refused
  // below.
  const int w = int(bounds.width()), h = int(bounds.height());
  if (w < 1 || h < 1 || w > int(BuffToType::maxImageSide) || h > int(BuffToType::maxImageSide)) {
    tenvo::log(QString("merge refused: the merged layer would be %1×%2").arg(w).arg(h));
    co_return false;
  }
  // The pixels of A and B are passed too, since the merged layer takes their place.
  if (!withinLoadBudget(*this, qint64(w) * h, imagePixelsOf(*A) + imagePixelsOf(*B))) co_return false;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) co_return false;
  image.fill(Qt::transparent);
  {
    // The painter lives in this block so that it has finished before setImage takes the picture.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    CanvasPlus canvas(&painter);
    AffineTransform t;
    // Moves the corner of the bounds to pixel (0, 0). With bounds starting at (-20, 30) everything
    // shifts by (20, -30), and the merged layer's leftTranslate by (-20, 30) below puts it back in
    // place.
    t.leftTranslate(-bounds.topLeft());
    const QSizeF boundsSize(bounds.width(), bounds.height());
    // The layer with the lower index is painted first, so the stacking is kept whichever index the
    // caller names first.
    const LayerDrawOpt opt{.clip = false, .decoration = true};
    (a < b ? A : B)->paint(canvas, t, boundsSize, opt);
    (a < b ? B : A)->paint(canvas, t, boundsSize, opt);
  }
  auto merged = std::make_shared<LayerImage>(pixelFolder);
  merged->setImage(image);
  merged->leftTranslate(bounds.topLeft());

  // Nothing above awaited, but keep the list honest should that change.
  if (!validIndex(a) || !validIndex(b) || layers_[size_t(a)] != A || layers_[size_t(b)] != B) co_return false;
  const auto step = std::make_shared<MergeLayersCommand>(*this, a, b, merged);
  // Not done through runStep: the merged layer becomes current between running the step and
  // recording it, and mergedIndex() is read after the run.
  step->run();
  curLayerIndexNt_.set(step->mergedIndex());
  unredoManager->add(step);
  notifierLayerListChange();
  repaint();
  co_return true;
}

// Visibility and lock share this code through the getter and setter passed in. The list itself
// stays the same, so only a repaint is asked for.
bool Project::setLayerFlag(int index, bool value, ProjectOpt name, bool (Layer::*get)() const,
                           void (Layer::*set)(bool)) {
  if (!validIndex(index) || !canChange()) return false;
  const std::shared_ptr<Layer>& layer = layers_[size_t(index)];
  const bool before = (*layer.*get)();
  // An unchanged value adds no step, so undo doesn't stop at one that shows no difference.
  if (before == value) return false;
  runStep(std::make_shared<LayerFlagCommand>(name, layer, before, value, set));
  repaint();
  return true;
}

bool Project::setLayerVisibility(int index, bool visible) {
  return setLayerFlag(index, visible, ProjectOpt::layerVisibility, &Layer::visibility, &Layer::setVisibility);
}

bool Project::setLayerLock(int index, bool locked) {
  return setLayerFlag(index, locked, ProjectOpt::layerSetLock, &Layer::lock, &Layer::setLock);
}

QCoro::Task<bool> Project::harmonizeLayer(int referenceIndex, int index) {
  if (referenceIndex == index || !validIndex(referenceIndex) || !validIndex(index) || !canChange()) co_return false;
  auto target = layers_[size_t(index)];
  auto reference = layers_[size_t(referenceIndex)];
  harmonizing_ = true;
  const std::weak_ptr<Project> alive = weak_from_this();
  std::exception_ptr error;
  QImage result;
  // Reading the pictures is inside the try as well: getImage throws for a layer that has no image,
  // and harmonizing_ must be cleared then too.
  try {
    const QImage image = target->getImage();
    const QImage referenceImage = reference->getImage();
    result = co_await enhancedImageColorTransfer(image, referenceImage);
  } catch (...) {
    error = std::current_exception();
  }
  // This check comes before any member is touched, because the project may have gone during the
  // await.
  if (alive.expired()) co_return false;
  harmonizing_ = false;
  // Rethrown only after the flag is cleared; otherwise moveLayer would go on refusing.
  if (error) std::rethrow_exception(error);
  // The list may have changed while the worker ran: recolour only the layer we started with.
  if (!validIndex(index) || layers_[size_t(index)] != target) co_return false;
  // The result goes into a new layer with the target's properties, so the target stays unchanged
  // for undo. replaceLayer checks again that the history is idle and may still answer false.
  auto layer = std::make_shared<LayerImage>(pixelFolder);
  layer->copyFrom(*target);
  layer->setImage(result);
  co_return replaceLayer(index, layer, ProjectOpt::harmonizeLayer);
}

bool Project::resizeBoard(const QRectF& rect, const QString& stepName) {
  if (layers_.empty()) throw std::logic_error("the project has no board");
  if (!canChange()) return false;
  runStep(std::make_shared<ResizeBoardCommand>(*this, rect, stepName));
  return true;
}

void Project::openLayers(std::vector<std::shared_ptr<Layer>> layers) {
  // Both checks come before the list is taken over, so a throw leaves the project empty.
  if (!layers_.empty()) throw std::logic_error("openLayers: the project has layers already");
  if (layers.empty() || !layers.front() || !layers.front()->isBoard())
    throw std::logic_error("openLayers: the first layer is not the board");
  layers_ = std::move(layers);
  for (const auto& layer : layers_) layer->setHost(weak_from_this());
  curLayerIndexNt_.set(0);
  if (std::any_of(layers_.begin(), layers_.end(), [](const auto& l) { return l->type == LayerType::image; }))
    warmUpBackgroundRemoval();
}

bool Project::replaceLayer(int index, std::shared_ptr<Layer> layer, ProjectOpt opt) {
  // The index check protects the board's place, and isBoard keeps a second board from being put
  // among the layers.
  if (!layer || !validIndex(index) || layer->isBoard() || !canChange()) return false;
  // The old layer's pixels are passed along because the new one replaces it.
  if (!withinLoadBudget(*this, imagePixelsOf(*layer), imagePixelsOf(*layers_[size_t(index)]))) return false;
  runStep(std::make_shared<ReplaceLayerCommand>(*this, opt, index, std::move(layer)));
  notifierLayerListChange();
  repaint();
  return true;
}

QCoro::Task<void> Project::undo() {
  if (unredoManager->isBusy()) co_return;
  const std::weak_ptr<Project> alive = weak_from_this();
  // a step was there to undo, and undoing it did not complete
  bool failed = false;
  // An open operation that can't take an undo now stops it here; the project's history is not used
  // in its place.
  if (!layerOptTakesUnredo()) co_return;
  if (layerOptHasUnredo()) {
    // Undo also answers false when there is nothing to undo. A current index of -1 means just
    // that, and is not reported as a failure.
    const bool had = layerOptNt.value()->unredo()->curIndex() >= 0;
    failed = !(co_await layerOptUndo()) && had;
  } else {
    const bool had = unredoManager->curIndex() >= 0;
    failed = !(co_await unredoManager->undo()) && had;
    if (alive.expired()) co_return;
    // The step may have shortened the list, leaving the index past its end.
    clampCurrentIndex();
    notifierLayerListChange();
  }
  if (!alive.expired()) repaint();
  // Thrown last, so that the canvas is already asked to show the state the failed step left.
  if (failed) throw tenvo::Failure(&S::undo_failed);
}

QCoro::Task<void> Project::redo() {
  if (unredoManager->isBusy()) co_return;
  const std::weak_ptr<Project> alive = weak_from_this();
  bool failed = false;
  if (!layerOptTakesUnredo()) co_return;
  if (layerOptHasUnredo()) {
    const auto& history = layerOptNt.value()->unredo();
    // Something is left to redo only if a record follows the current one: with three records,
    // index 2 gives 3 < 3 and nothing to redo, index 0 gives 1 < 3.
    const bool had = history->curIndex() + 1 < int(history->records().size());
    failed = !(co_await layerOptRedo()) && had;
  } else {
    const bool had = unredoManager->curIndex() + 1 < int(unredoManager->records().size());
    failed = !(co_await unredoManager->redo()) && had;
    if (alive.expired()) co_return;
    clampCurrentIndex();
    notifierLayerListChange();
  }
  if (!alive.expired()) repaint();
  if (failed) throw tenvo::Failure(&S::redo_failed);
}

void Project::layerOptReplaceLayer(int index, std::shared_ptr<Layer> layer) {
  // The apply's failure is what the user reads: a result too large for the project says so.
  if (layer && validIndex(index) &&
      !fitsLoadBudget(*this, imagePixelsOf(*layer), imagePixelsOf(*layers_[size_t(index)])))
    throw tenvo::Failure(&S::projectStepTooLarge, {QString::number(LayerLoad::budgetPixels() / 1000000)});
  if (!replaceLayer(index, std::move(layer), ProjectOpt::operateLayer))
    throw std::runtime_error("the result could not replace the layer");
}

void Project::layerOptRefreshUndo() { unredoManager->refreshAble(); }

void Project::repaint() { repaintNt_.set(repaintNt_.value() + 1); }

// Several changes in one turn of the event loop give one announcement: the first call queues it
// and the others find the flag set.
void Project::notifierLayerListChange() {
  if (layerListChangeQueued_) return;
  layerListChangeQueued_ = true;
  // The timer is tied to announceContext_, which dies with the project, so the lambda can't run on
  // a destroyed one.
  QTimer::singleShot(0, announceContext_.get(), [this] {
    // Cleared before the listeners are told, so a change made by one of them queues a new
    // announcement.
    layerListChangeQueued_ = false;
    layerListNt.notifyListeners();
  });
}

QCoro::Task<void> Project::beforeUnredoCallback(const OptRecord& record) {
  // A copy, since the record is only a reference and might not outlast the awaits. Bringing back
  // the bound layers touches no member of the project, so no check that it is alive is needed.
  const auto bound = record.bindData;
  for (const auto& layer : bound) co_await layer->deArchive();
}

QCoro::Task<void> Project::afterUnredoCallback(const OptRecord& record) {
  const auto bound = record.bindData;
  const QString name = record.name;
  const std::weak_ptr<Project> alive = weak_from_this();
  for (const auto& layer : bound) {
    if (alive.expired()) co_return;
    // Only layers outside the list are archived. After an added layer is undone, for example, it
    // is held by the history alone and goes to the archive, while layers still shown stay loaded.
    if (!isListed(layers_, layer)) co_await layer->archive();
  }
  if (alive.expired()) co_return;
  clampCurrentIndex();
  // Steps are matched by their text names, so these must agree with the names given when they are
  // recorded.
  if (name == "removeLayer" || name == "addLayer" || name == "mergerLayer") notifierLayerListChange();
  repaint();
}
