// The factory that reads a layer back from the project file.

#include <cmath>
#include <stdexcept>

#include "draw_engine/layer/layer.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/layer_load.h"
#include "storage/byte_store.h"

namespace {

// The exception carries the text as UTF-8, the encoding that toStdString gives.
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Sizes beyond what a pixel file can hold are damage, not documents.
bool plausibleSize(QSizeF s) {
  const double limit = BuffToType::maxImageSide;
  // Both sides must pass; a side equal to the limit still does.
  return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0 &&
         s.width() <= limit && s.height() <= limit;
}

}  // namespace

// The stored type name picks the class, and the new object then reads its own fields from the
// store. An image is also kept under its own type because its reader takes the load, with the
// limits and decoded files that layers share. Any failure throws, so the caller gets a whole layer
// or none.
QCoro::Task<std::shared_ptr<Layer>> Layer::fromByteStore(ByteStore& store, LayerLoad& load) {
  const QString typeKey = "type";
  const QString name = store.readString(typeKey);
  std::shared_ptr<Layer> layer;
  std::shared_ptr<LayerImage> image;
  if (name == enumName(LayerType::board)) {
    layer = std::make_shared<LayerBoard>(QSizeF(0, 0));
  } else if (name == enumName(LayerType::image)) {
    image = std::make_shared<LayerImage>(load.folder);
    layer = image;
  } else if (name == enumName(LayerType::color)) {
    layer = std::make_shared<LayerColor>();
  } else {
    fail(store.getPathFormKey(typeKey) + ": unknown layer type \"" + name.left(64) + "\"");
  }
  const QString affineKey = "affine";
  // Checked before either reader runs, so a short matrix is reported under its own key.
  if (store.read(affineKey).size() < 128) fail(store.getPathFormKey(affineKey) + ": a matrix needs 128 bytes");
  if (image) {
    co_await image->readFrom(store, load);
  } else {
    co_await layer->setByBuffer(store);
  }
  layer->thumbnailDue_ = true;
  // Judged after reading, since a new board is 0 × 0 and would be refused here.
  if (!plausibleSize(layer->size())) {
    fail(QString("%1: bad layer size %2×%3")
             .arg(store.getPathFormKey("size"))
             .arg(layer->size().width())
             .arg(layer->size().height()));
  }
  co_return layer;
}
