#include "draw_engine/project/project.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>
#include <stdexcept>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/anchor_point.h"
#include "draw_engine/utils/byte_store.h"
#include "kesta/enhanced_image_color_transfer.h"
#include "platform/analytics.h"
#include "utils/log.h"
#include "utils/path_utils.h"

namespace {

QCoro::Task<void> done() { co_return; }

// The layer's rectangle through its transform, in board space.
QPainterPath boardOutline(const Layer& layer) {
  QPainterPath path;
  const QSizeF s = layer.size;
  path.moveTo(layer.affine.transform(QPointF(0, 0)));
  path.lineTo(layer.affine.transform(QPointF(s.width(), 0)));
  path.lineTo(layer.affine.transform(QPointF(s.width(), s.height())));
  path.lineTo(layer.affine.transform(QPointF(0, s.height())));
  path.closeSubpath();
  return path;
}

bool isListed(const std::vector<std::shared_ptr<Layer>>& layers, const std::shared_ptr<Layer>& layer) {
  return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

}  // namespace

// ---- construction

Project::Project()
    : unredoManager(std::make_unique<ProjectUnredo>(undoAbleNt, redoAbleNt)),
      announceContext_(std::make_unique<QObject>()) {
  unredoManager->setBeforeCallback([this](const OptRecord& r) { return beforeUnredoCallback(r); });
  unredoManager->setAfterCallback([this](const OptRecord& r) { return afterUnredoCallback(r); });
}

std::shared_ptr<Project> Project::create(std::optional<ProjectInfo> projectInfo) {
  std::shared_ptr<Project> project(new Project());
  project->initProjectSave(project.get(), std::move(projectInfo));
  // Layers reach the board of the open document, whichever project that is.
  Layer::getlayerBoard = []() -> std::shared_ptr<Layer> {
    if (!gCurrentProject || gCurrentProject->layers.empty()) return nullptr;
    return gCurrentProject->layers.front();
  };
  gCurrentProject = project;
  return project;
}

Project::~Project() { *alive_ = false; }

// ---- document

const std::shared_ptr<Layer>& Project::board() const {
  if (layers.empty()) throw std::logic_error("the project has no board");
  return layers.front();
}

std::shared_ptr<Layer> Project::currentLayer() const {
  const int i = curLayerIndexNt.value();
  if (i < 0 || i > lastIndex()) return nullptr;
  return layers[size_t(i)];
}

void Project::setCurrentLayer(int index) {
  if (index == curLayerIndexNt.value()) return;
  if (index < 0 || index > lastIndex()) return;
  curLayerIndexNt.set(index);
  repaint();
}

bool Project::canChange() const { return !unredoManager->isBusy(); }

void Project::insertLayer(int index, std::shared_ptr<Layer> layer) {
  layers.insert(layers.begin() + index, std::move(layer));
}

std::shared_ptr<Layer> Project::takeLayer(int index) {
  auto layer = layers[size_t(index)];
  layers.erase(layers.begin() + index);
  return layer;
}

void Project::clampCurrentIndex() {
  if (curLayerIndexNt.value() > lastIndex()) curLayerIndexNt.set(lastIndex());
}

void Project::createBoard(QSizeF size) {
  if (!layers.empty()) throw std::logic_error("createBoard: the project has a board already");
  auto board = std::make_shared<LayerBoard>(size);
  board->updateThumbnail();
  layers.push_back(board);
}

std::shared_ptr<LayerImage> Project::addImageLayer(const QImage& image) {
  if (image.isNull() || !canChange()) return nullptr;
  if (layers.empty()) createBoard(QSizeF(image.size()));
  auto layer = std::make_shared<LayerImage>(pixelFolder);
  analytics().event("NewLayer", {{"type", layerTypeName(LayerType::image)}});
  layer->setImage(image);
  if (layers.size() > 1) layer->fitBoardSizePos(board()->size);
  pushLayer(layer);
  return layer;
}

void Project::pushLayer(std::shared_ptr<Layer> layer) {
  layers.push_back(layer);
  unredoManager->addOpt(
      ProjectOpt::addLayer,
      [this] {
        takeLayer(lastIndex());
        return done();
      },
      [this, layer] {
        layers.push_back(layer);
        return done();
      },
      {layer});
  setCurrentLayer(lastIndex());
  notifierLayerListChange();
  repaint();
}

std::shared_ptr<LayerColor> Project::addColorLayer(const QColor& color) {
  if (layers.empty()) throw std::logic_error("addColorLayer: the project has no board");
  if (!canChange()) return nullptr;
  auto layer = std::make_shared<LayerColor>();
  analytics().event("NewLayer", {{"type", layerTypeName(LayerType::color)}});
  layer->size = board()->size;
  layer->setColor(color);
  pushLayer(layer);
  return layer;
}

void Project::deleteLayerNow(int index) {
  takeLayer(index);
  int c = curLayerIndexNt.value();
  if (index < c || (index == c && index > lastIndex())) curLayerIndexNt.set(c - 1);
}

QCoro::Task<bool> Project::deleteLayer(int index) {
  if (!validIndex(index) || !canChange()) co_return false;
  auto removed = layers[size_t(index)];
  deleteLayerNow(index);
  unredoManager->addOpt(
      ProjectOpt::removeLayer,
      [this, index, removed] {
        insertLayer(index, removed);
        return done();
      },
      [this, index] {
        if (validIndex(index)) deleteLayerNow(index);
        return done();
      },
      {removed});
  notifierLayerListChange();
  repaint();
  co_return true;
}

void Project::copyLayerNow(int index) { insertLayer(index + 1, layers[size_t(index)]->clone()); }

bool Project::copyLayer(int index) {
  if (!validIndex(index) || !canChange()) return false;
  copyLayerNow(index);
  unredoManager->addOpt(
      ProjectOpt::copyLayer,
      [this, index] {
        if (validIndex(index + 1)) takeLayer(index + 1);
        return done();
      },
      [this, index] {
        if (validIndex(index)) copyLayerNow(index);
        return done();
      });
  notifierLayerListChange();
  repaint();
  return true;
}

void Project::moveLayerNow(int from, int to) {
  auto layer = takeLayer(from);
  insertLayer(to, std::move(layer));
}

bool Project::moveLayer(int from, int to) {
  if (isHarmonizing || from == to || !validIndex(from) || !validIndex(to) || !canChange()) return false;
  moveLayerNow(from, to);
  unredoManager->addOpt(
      ProjectOpt::switchLayer,
      [this, from, to] {
        if (validIndex(from) && validIndex(to)) moveLayerNow(to, from);
        return done();
      },
      [this, from, to] {
        if (validIndex(from) && validIndex(to)) moveLayerNow(from, to);
        return done();
      });
  notifierLayerListChange();
  repaint();
  return true;
}

QCoro::Task<bool> Project::mergerLayer(int first, int second) {
  if (first == second || !validIndex(first) || !validIndex(second) || !canChange()) co_return false;
  const int a = first, b = second;
  auto A = layers[size_t(a)];
  auto B = layers[size_t(b)];
  const int b2 = a < b ? b - 1 : b;

  QPainterPath outline = boardOutline(*A);
  outline.addPath(boardOutline(*B));
  const QRectF bounds = outline.boundingRect();
  const int w = int(bounds.width()), h = int(bounds.height());
  if (w < 1 || h < 1 || w > int(BuffToType::maxImageSide) || h > int(BuffToType::maxImageSide)) {
    tenvo::log(QString("merge refused: the merged layer would be %1×%2").arg(w).arg(h));
    co_return false;
  }
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) co_return false;
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    CanvasPlus canvas(&painter);
    AffineTransform t;
    t.leftTranslate(-bounds.topLeft());
    const QSizeF boundsSize(bounds.width(), bounds.height());
    const LayerDrawOpt opt{.clip = false, .decoration = true};
    (a < b ? A : B)->paint(canvas, t, boundsSize, opt);
    (a < b ? B : A)->paint(canvas, t, boundsSize, opt);
  }
  auto merged = std::make_shared<LayerImage>(pixelFolder);
  merged->setImage(image);
  merged->affine.leftTranslate(bounds.topLeft());

  // Nothing above awaited, but keep the list honest should that change.
  if (!validIndex(a) || !validIndex(b) || layers[size_t(a)] != A || layers[size_t(b)] != B) co_return false;
  takeLayer(a);
  takeLayer(b2);
  insertLayer(b2, merged);
  curLayerIndexNt.set(b2);
  unredoManager->addOpt(
      ProjectOpt::mergerLayer,
      [this, a, b2, A, B] {
        takeLayer(b2);
        insertLayer(b2, B);
        insertLayer(a, A);
        return done();
      },
      [this, a, b2, merged] {
        takeLayer(a);
        takeLayer(b2);
        insertLayer(b2, merged);
        return done();
      },
      {B, A, merged});
  notifierLayerListChange();
  repaint();
  co_return true;
}

bool Project::setLayerFlag(int index, bool value, ProjectOpt name, bool (Layer::*get)() const,
                           void (Layer::*set)(bool)) {
  if (!validIndex(index) || !canChange()) return false;
  if ((*layers[size_t(index)].*get)() == value) return false;
  (*layers[size_t(index)].*set)(value);
  unredoManager->addOpt(
      name,
      [this, index, value, set] {
        if (validIndex(index)) (*layers[size_t(index)].*set)(!value);
        return done();
      },
      [this, index, value, set] {
        if (validIndex(index)) (*layers[size_t(index)].*set)(value);
        return done();
      });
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
  auto target = layers[size_t(index)];
  auto reference = layers[size_t(referenceIndex)];
  isHarmonizing = true;
  const std::weak_ptr<bool> alive = alive_;
  std::exception_ptr error;
  QImage result;
  try {
    const QImage image = target->getImage();
    const QImage referenceImage = reference->getImage();
    result = co_await enhancedImageColorTransfer(image, referenceImage);
  } catch (...) {
    error = std::current_exception();
  }
  if (alive.expired()) co_return false;
  isHarmonizing = false;
  if (error) std::rethrow_exception(error);
  // The list may have changed while the worker ran: recolour only the layer we started with.
  if (!validIndex(index) || layers[size_t(index)] != target) co_return false;
  auto layer = std::make_shared<LayerImage>(pixelFolder);
  layer->copyFrom(*target);
  layer->setImage(result);
  co_return replaceLayer(index, layer, ProjectOpt::harmonizeLayer);
}

bool Project::replaceLayer(int index, std::shared_ptr<Layer> layer, ProjectOpt opt) {
  if (!layer || !validIndex(index) || layer->isBoard() || !canChange()) return false;
  auto old = layers[size_t(index)];
  layers[size_t(index)] = layer;
  unredoManager->addOpt(
      opt,
      [this, index, old] {
        if (validIndex(index)) layers[size_t(index)] = old;
        return done();
      },
      [this, index, layer] {
        if (validIndex(index)) layers[size_t(index)] = layer;
        return done();
      },
      {old, layer});
  notifierLayerListChange();
  repaint();
  return true;
}

QCoro::Task<void> Project::undo() {
  if (unredoManager->isBusy()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  if (layerOptHasUnredo()) {
    co_await layerOptUndo();
  } else {
    co_await unredoManager->undo();
    if (alive.expired()) co_return;
    clampCurrentIndex();
    notifierLayerListChange();
  }
  if (!alive.expired()) repaint();
}

QCoro::Task<void> Project::redo() {
  if (unredoManager->isBusy()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  if (layerOptHasUnredo()) {
    co_await layerOptRedo();
  } else {
    co_await unredoManager->redo();
    if (alive.expired()) co_return;
    clampCurrentIndex();
    notifierLayerListChange();
  }
  if (!alive.expired()) repaint();
}

void Project::layerOptReplaceLayer(int index, std::shared_ptr<Layer> layer) {
  if (!replaceLayer(index, std::move(layer), ProjectOpt::operateLayer))
    throw std::runtime_error("the result could not replace the layer");
}

void Project::layerOptRefreshUndo() { unredoManager->refreshAble(); }

void Project::repaint() { repaintNt.set(repaintNt.value() + 1); }

void Project::notifierLayerListChange() {
  if (layerListChangeQueued) return;
  layerListChangeQueued = true;
  QTimer::singleShot(0, announceContext_.get(), [this] {
    layerListChangeQueued = false;
    if (onLayerListChange) onLayerListChange();
  });
}

QCoro::Task<void> Project::beforeUnredoCallback(const OptRecord& record) {
  const auto bound = record.bindData;
  for (const auto& layer : bound) co_await layer->deArchive();
}

QCoro::Task<void> Project::afterUnredoCallback(const OptRecord& record) {
  const auto bound = record.bindData;
  const QString name = record.name;
  const std::weak_ptr<bool> alive = alive_;
  for (const auto& layer : bound) {
    if (alive.expired()) co_return;
    if (!isListed(layers, layer)) co_await layer->archive();
  }
  if (alive.expired()) co_return;
  clampCurrentIndex();
  if (name == "removeLayer" || name == "addLayer" || name == "mergerLayer") notifierLayerListChange();
  repaint();
}
