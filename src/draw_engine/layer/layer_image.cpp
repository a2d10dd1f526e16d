/*
 * Keeps an image in memory as premultiplied RGBA and mirrors it in a pixel file, with reading,
 * inflating, writing and thumbnail rendering done on pool threads. A new image replaces pixels,
 * size and display cache together, then gets a fresh file name and a background write. Loading has
 * two phases: the sizes claimed by headers are added up and checked, then the images are decoded
 * and their real pixels taken from the budget. Images that arrived inside the record get their
 * files at the very end. Several coroutines hold a weak pointer across a wait, since the layer may
 * be gone when it ends.
 */
#include "draw_engine/layer/layer_image.h"

#include <unistd.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_load.h"
#include "draw_engine/layer/layer_thumbnail.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/layer/store_prefix.h"
#include "kesta/zstd_compress.h"
#include "storage/byte_store.h"
#include "storage/path_utils.h"
#include "storage/pixel_header.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/detach.h"
#include "threads/pool.h"
#include "utils/log.h"
#include "utils/utils.h"

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Settles the in-memory format at four bytes a pixel, which the row length in writePixelFile and
// the CV_8UC4 type in matOver rely on.
QImage toRgbaPremultiplied(QImage image) {
  if (image.format() == QImage::Format_RGBA8888_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Writes the image value (12-byte header, then the pixels) to a temporary file of the folder, flushes it
// to disk and renames it over `name`. Any thread.
FileFault writePixelFile(const QImage& image, const QString& folder, const QString& name) {
  char header[kPixelHeaderSize] = {};
  PixelHeader{quint32(image.width()), quint32(image.height())}.write(header);
  const qint64 row = qint64(image.width()) * 4;
  QByteArray packed;
  QByteArrayView pixels(reinterpret_cast<const char*>(image.constBits()), row * image.height());
  // Rows follow each other in the file without padding. An image whose stride equals the row
  // length is written from its own memory; only a longer stride costs a packed copy.
  if (image.bytesPerLine() != row) {
    packed.resize(row * image.height());
    for (int y = 0; y < image.height(); ++y) std::memcpy(packed.data() + y * row, image.constScanLine(y), size_t(row));
    pixels = packed;
  }
  const QByteArrayView parts[] = {QByteArrayView(header, kPixelHeaderSize), pixels};
  return writeFileIn(folder, name, parts, true);
}

// What a pool thread brings back from a pixel file: the image, or the reason there is none.
// `fault` is a failed file operation, `error` is bad content and `tooLarge` a file over the pixel
// limit; loadImageFromFile turns them into exceptions.
struct LoadResult {
  QImage image;
  FileFault fault;
  QString error;
  bool tooLarge = false;
};

// A pixel file opened and its header checked against the file's length, nothing read beyond it.
struct PixelFileHead {
  // Left open just past the header, so readPixelFile goes on with the pixels from the same
  // descriptor.
  OpenedFile file;
  quint32 width = 0;
  quint32 height = 0;
};

// False with the result's fault or error set when the file can't be a pixel file. Any thread.
bool openPixelFile(const QString& folderPath, const QString& name, PixelFileHead& head, LoadResult& result) {
  const Fd folder = openFolder(folderPath, &result.fault);
  if (!folder) return false;
  head.file = openEntry(folder.get(), folderPath, name, &result.fault);
  if (!head.file.fd) return false;
  const QString path = QDir(folderPath).filePath(name);
  char header[kPixelHeaderSize] = {};
  // A file shorter than the header isn't read: checkPixelHeader gets the zeroed header together
  // with the real length.
  if (head.file.size >= kPixelHeaderSize && !readExactly(head.file.fd.get(), header, kPixelHeaderSize)) {
    result.fault = FileFault{FileFault::Kind::read, path, errno};
    return false;
  }
  const CheckedPixelHeader checked = checkPixelHeader(header, head.file.size, BuffToType::maxImageSide, path);
  if (!checked.error.isEmpty()) {
    result.error = checked.error;
    return false;
  }
  head.width = checked.header.width;
  head.height = checked.header.height;
  return true;
}

// Reads an image value straight into an image, checking the header against the file's length before
// anything is allocated. Any thread.
LoadResult readPixelFile(const QString& folderPath, const QString& name, qint64 maxPixels) {
  LoadResult result;
  PixelFileHead head;
  if (!openPixelFile(folderPath, name, head, result)) return result;
  const quint32 w = head.width, h = head.height;
  const qint64 row = qint64(w) * 4;
  // Refused before the image is allocated, at the cost of reading the header alone. The product is
  // taken in 64 bits, as 65,536 × 65,536 would wrap to 0 in 32.
  if (qint64(w) * h > maxPixels) {
    result.tooLarge = true;
    return result;
  }
  const QString path = QDir(folderPath).filePath(name);
  QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) {
    result.error = QString("%1: the image doesn't fit in memory").arg(path);
    return result;
  }
  const int fd = head.file.fd.get();
  bool ok = true;
  // One read fills the whole image when its rows are contiguous; otherwise each row is read to its
  // own start, leaving the padding alone, and the first failure ends the loop.
  if (image.bytesPerLine() == row) {
    ok = readExactly(fd, reinterpret_cast<char*>(image.bits()), row * h);
  } else {
    for (quint32 y = 0; ok && y < h; ++y) ok = readExactly(fd, reinterpret_cast<char*>(image.scanLine(int(y))), row);
  }
  if (!ok) {
    result.fault = FileFault{FileFault::Kind::read, path, errno};
    return result;
  }
  result.image = std::move(image);
  return result;
}

struct Inflated {
  QImage image;
  QString error;
};

// Inflates a compressed image value into one buffer that becomes the image's own: no second copy of the
// pixels is made. Any thread.
Inflated inflateImage(const QByteArray& frame, const QString& key) {
  Inflated out;
  NativeBytes bytes;
  try {
    bytes = decompressNative(frame, LayerLoad::kMaxLayerBytes);
  } catch (const std::exception& e) {
    out.error = key + ": " + e.what();
    return out;
  }
  const CheckedPixelHeader checked = checkPixelHeader(reinterpret_cast<const char*>(bytes.data.get()),
                                                      qint64(bytes.size), BuffToType::maxImageSide, key);
  if (!checked.error.isEmpty()) {
    out.error = checked.error;
    return out;
  }
  const PixelHeader& h = checked.header;
  // Ownership passes from `bytes` to the QImage, whose cleanup function frees the block when the
  // last image sharing it goes. The pixels start after the header, so `base` is handed over
  // separately: std::free needs the start of the block, not the pixel pointer. The error returns
  // above leave the block with `bytes`.
  uint8_t* base = bytes.data.release();
  out.image = QImage(
      base + kPixelHeaderSize, int(h.width), int(h.height), h.rowBytes(), QImage::Format_RGBA8888_Premultiplied,
      [](void* p) { std::free(p); }, base);
  return out;
}

// A view of the image's memory, not a copy: the image must outlive the matrix, and the matrix is
// for reading only. constBits() avoids the deep copy that bits() makes of a shared image.
cv::Mat matOver(const QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                 size_t(image.bytesPerLine()));
}

// The image shrunk by area averaging to w × h (premultiplied RGBA stays premultiplied).
QImage shrink(const QImage& image, int w, int h) {
  QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
  // Wraps the output's memory. Its size and type are exactly those cv::resize produces, so the
  // result lands in `out` and not in a newly allocated matrix.
  cv::Mat dst(h, w, CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
  cv::resize(matOver(image), dst, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return out;
}

// Everything renderThumbnail needs, held by value, so the pool thread doesn't reach into the
// layer.
struct ThumbnailJob {
  QImage image;
  QImage checker;
};

// The thumbnail: the checkerboard with the picture scaled into its place. Any thread.
QImage renderThumbnail(ThumbnailJob& job) {
  const QImage& image = job.image;
  QImage checker = std::move(job.checker);
  const QRectF dest = thumbnailPictureRect(QSizeF(image.size()));
  // Rounded up and at least 1, so a very thin picture still gives a valid image: a width of 0.3
  // becomes 1.
  const int w = std::max(1, int(std::ceil(dest.width())));
  const int h = std::max(1, int(std::ceil(dest.height())));
  // Area averaging is used only when both sides get smaller. Otherwise the full image goes to
  // drawImage, which scales it smoothly into `dest`.
  const QImage small = (w < image.width() && h < image.height()) ? shrink(image, w, h) : image;
  QPainter p(&checker);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(dest, small);
  p.end();
  return checker;
}

}  // namespace

LayerImage::LayerImage(std::shared_ptr<PixelFolder> folder) : Layer(LayerType::image), folder_(std::move(folder)) {
  // When a constructor throws, the class's own destructor doesn't run, so ~LayerImage can use
  // folder_ without a check.
  if (!folder_) throw std::logic_error("LayerImage: no pixel folder");
}

LayerImage::~LayerImage() { folder_->release(filePath_); }

// Holds the new name before releasing the old one, so that a layer given the name it already has
// doesn't leave its file unheld in between. The old name is empty the first time.
void LayerImage::nameFile(const QString& name) {
  folder_->hold(name);
  folder_->release(filePath_);
  filePath_ = name;
}

QString LayerImage::fileFullPath() const { return filePath_.isEmpty() ? QString() : folder_->filePath(filePath_); }

// Replaces the pixels along with what was derived from them. A fresh ImageDisplay leaves other
// layers sharing the old one undisturbed and keeps old copies from being painted for new pixels.
void LayerImage::takeImage(QImage image, std::shared_ptr<ImageDisplay> display) {
  image_ = toRgbaPremultiplied(std::move(image));
  setSize(QSizeF(image_.size()));
  display_ = display ? std::move(display) : std::make_shared<ImageDisplay>();
}

void LayerImage::setImage(QImage image) {
  if (image.isNull()) throw std::logic_error("LayerImage: null image");
  takeImage(std::move(image));
  updateThumbnail();
  saveImageToFile();
}

void LayerImage::saveImageToFile() {
  if (image_.isNull()) throw std::logic_error("LayerImage: no image to save");
  // A new name for each save means that a write still running for the previous name can't collide
  // with this one.
  nameFile(uuidText());
  pendingWrite_ = startWrite(image_, filePath_);
  hasPendingWrite_ = true;
}

// Starts the write and registers the same work with the folder, which thus knows of it even if the
// layer goes away first. It doesn't touch pendingWrite_; the callers store the result there.
tenvo::PoolFuture<FileFault> LayerImage::startWrite(const QImage& image, const QString& name) const {
  tenvo::PoolFuture<FileFault> write = tenvo::runOnPool(writePixelFile, image, folder_->path(), name);
  folder_->addWrite(tenvo::PoolFuture<void>(write));
  return write;
}

QCoro::Task<void> LayerImage::waitFileWritten() {
  if (!hasPendingWrite_) co_return;
  const std::weak_ptr<Layer> alive = weak_from_this();
  // The future and the name are copied because both members can be replaced during the wait, for
  // example by setImage.
  tenvo::PoolFuture<FileFault> write = pendingWrite_;
  const QString name = filePath_;
  FileFault fault = co_await write;
  // The expiry test must come before filePath_ is read, since `this` may no longer exist. If the
  // layer names another file by now, the failure of this one doesn't concern it.
  if (!fault || alive.expired() || name != filePath_) co_return;
  // Without pixels in memory there is nothing to write again, so the first failure is reported.
  if (image_.isNull()) fault.raise();
  tenvo::log(fault.text() + "; writing it again");
  // Calls startWrite and not saveImageToFile, because the retry must keep the name the layer
  // already carries.
  pendingWrite_ = startWrite(image_, name);
  write = pendingWrite_;
  fault = co_await write;
  // Only locals are used after the second wait, so the layer may be destroyed during it.
  fault.raise();
}

std::shared_ptr<LayerImage> LayerImage::cloneWithImage(QImage image) {
  auto layer = std::make_shared<LayerImage>(folder_);
  // Must come before setImage: it copies this layer's size, which setImage then replaces with the
  // size of the new image.
  layer->copyFrom(*this);
  layer->setImage(std::move(image));
  return layer;
}

// The pixels are shared in memory through QImage, but the clone gets its own pixel file and an
// empty display cache.
std::shared_ptr<Layer> LayerImage::clone() { return cloneWithImage(getImage()); }

QImage LayerImage::getImage() {
  if (image_.isNull()) throw std::logic_error("LayerImage: the image is archived");
  return image_;
}

// Rounds down, so the chosen copy is at least as fine as the view: 0.3 gives -log2 = 1.74, level
// 1, a half-size copy; 0.1 gives 3.32, level 3, an eighth. The negated comparison also catches
// NaN, and the cap of 30 keeps `1 << level` within an int.
int LayerImage::proxyLevel(double deviceScale) {
  if (!(deviceScale > 0) || deviceScale >= 0.5 || !std::isfinite(deviceScale)) return 0;
  return std::min(30, int(std::floor(-std::log2(deviceScale))));
}

namespace {

// The power of two of the copy of `image` painted at `deviceScale`: never below one pixel a side.
int levelFor(const QImage& image, double deviceScale) {
  // Lowered until both shifted sides are at least 1: a 100 × 3 image at level 5 ends at level 1,
  // as 3 >> 2 is 0 and 3 >> 1 is 1.
  int level = LayerImage::proxyLevel(deviceScale);
  while (level > 0 && ((image.width() >> level) < 1 || (image.height() >> level) < 1)) --level;
  return image.isNull() ? 0 : level;
}

QImage proxyAt(const QImage& image, int level) {
  const int div = 1 << level;
  // Sides are rounded up, so 101 pixels at level 2 become (101 + 3) / 4 = 26. The result is
  // converted to a format that Qt's raster painter handles natively.
  const int w = (image.width() + div - 1) / div, h = (image.height() + div - 1) / div;
  return shrink(image, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage LayerImage::paintImage(double deviceScale) { return paintImageOf(image_, *display_, deviceScale); }

QImage LayerImage::paintImageOf(const QImage& image, ImageDisplay& d, double deviceScale) {
  const int level = levelFor(image, deviceScale);
  // The full-size image is returned without taking the lock or touching the cache.
  if (level == 0) return image;
  // Held while a missing copy is made, so threads asking for the same level at once shrink the
  // image a single time.
  const std::lock_guard lock(d.mutex);
  ++d.use;
  auto it = d.proxies.find(level);
  if (it == d.proxies.end()) {
    // Both maps hold the same levels, so lastUse isn't empty here. With level 1 last used at 4 and
    // level 2 at 5, a request for level 3 at 6 drops level 1.
    if (d.proxies.size() >= 2) {
      // Drop the copy used least recently.
      auto oldest = d.lastUse.begin();
      for (auto u = d.lastUse.begin(); u != d.lastUse.end(); ++u)
        if (u->second < oldest->second) oldest = u;
      d.proxies.erase(oldest->first);
      d.lastUse.erase(oldest);
    }
    it = d.proxies.emplace(level, proxyAt(image, level)).first;
  }
  d.lastUse[level] = d.use;
  // The returned QImage shares the pixels with the cached one and stays valid if that copy is
  // dropped later.
  return it->second;
}

void LayerImage::paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt drawOpt) {
  if (image_.isNull()) throw std::logic_error("LayerImage: painted while archived");
  Layer::paint(canvas, boardAffine, boardSize, drawOpt);
  QPainter* p = canvas.canvas();
  // The target is the full image size even for a shrunk copy, which is thereby stretched back to
  // fill the layer. The scale is read from the painter after Layer::paint has set it up.
  const QSizeF own(image_.size());
  p->drawImage(QRectF(QPointF(0, 0), own), paintImage(deviceScaleOf(*p, own)));
}

void LayerImage::updateThumbnail() {
  if (image_.isNull()) return;
  // Numbers the request so that late results can be told apart: if request 2 has been shown when 1
  // arrives, 1 is discarded.
  const quint64 generation = ++thumbnailGeneration_;
  const std::weak_ptr<Layer> alive = weak_from_this();
  // Rendered once for the image, whichever of its layers asks first.
  ImageDisplay& d = *display_;
  {
    const std::lock_guard lock(d.mutex);
    // Not reset anywhere here: a new image comes with a new ImageDisplay, so this thumbnail
    // belongs to its image for good.
    if (!d.hasThumbnail) {
      d.thumbnail =
          tenvo::runOnPool([j = ThumbnailJob{image_, checkerThumbnail()}]() mutable { return renderThumbnail(j); });
      d.hasThumbnail = true;
    }
  }
  tenvo::PoolFuture<QImage> job = d.thumbnail;
  // Not awaited by the caller: the thumbnail arrives when it is ready, the newest rendering winning.
  detach([](LayerImage* self, tenvo::PoolFuture<QImage> job, quint64 generation,
            std::weak_ptr<Layer> alive) -> QCoro::Task<void> {
    // The values arrive as parameters, not captures, because a coroutine keeps its parameters in
    // its frame while the lambda object is gone after the call.
    QImage thumb;
    try {
      thumb = co_await job;
    } catch (const std::exception& e) {
      tenvo::log(QString("layer thumbnail not made: ") + e.what());
      co_return;
    }
    // `self` is a raw pointer, so the expiry test has to come first.
    if (alive.expired() || generation < self->thumbnailShown_) co_return;
    self->thumbnailShown_ = generation;
    self->setThumbnail(std::move(thumb));
  }(this, job, generation, alive));
}

// The strings are taken by value, so they outlast the caller's temporaries across the wait.
QCoro::Task<QImage> LayerImage::loadImageFromFile(QString folder, QString name, qint64 maxPixels) {
  tenvo::PoolFuture<LoadResult> job = tenvo::runOnPool(readPixelFile, folder, name, maxPixels);
  LoadResult result = co_await job;
  result.fault.raise();
  // The message gives the whole budget in millions of pixels, even when `maxPixels` was only what
  // remained of it.
  if (result.tooLarge)
    throw tenvo::Failure(&S::projectTooLarge, {QString::number(LayerLoad::budgetPixels() / 1000000)});
  if (!result.error.isEmpty()) fail(result.error);
  co_return std::move(result.image);
}

QCoro::Task<void> LayerImage::loadImageFromBuffFile(QString name, LayerLoad& load) {
  if (!isUuidText(name)) fail("not a pixel file name: \"" + name + "\"");
  const std::weak_ptr<Layer> alive = weak_from_this();
  LayerLoad::Decoded decoded = load.decoded.value(name);
  // A null image means this load hasn't decoded the file yet. Only then is it read and paid for:
  // two layers naming one 4000 × 3000 file cost 12 million pixels, not 24.
  if (decoded.image.isNull()) {
    decoded.image = co_await loadImageFromFile(folder_->path(), name, load.pixelsLeft);
    decoded.display = std::make_shared<ImageDisplay>();
    load.spend(qint64(decoded.image.width()) * decoded.image.height());
    // Stored before the expiry test, so other layers of the load can use the image even if this
    // one is gone.
    load.decoded.insert(name, decoded);
  }
  if (alive.expired()) co_return;
  takeImage(std::move(decoded.image), decoded.display);
  nameFile(name);
  // The file already exists, so there is no write to wait for; a future left from an earlier image
  // must not be mistaken for this file's.
  hasPendingWrite_ = false;
  thumbnailDue_ = true;
}

QCoro::Task<void> LayerImage::archive() {
  if (image_.isNull()) co_return;
  try {
    co_await waitFileWritten();
  } catch (const std::exception& e) {
    tenvo::log(QString("layer image kept in memory: ") + e.what());
    co_return;
  }
  // The size and the file name stay, and deArchive needs the name. The display is replaced rather
  // than emptied, as other layers may share it; keeping it would keep shrunk copies in memory.
  image_ = QImage();
  display_ = std::make_shared<ImageDisplay>();
}

QCoro::Task<void> LayerImage::deArchive() {
  if (!image_.isNull()) co_return;
  if (filePath_.isEmpty()) throw std::logic_error("LayerImage: no image and no pixel file");
  const std::weak_ptr<Layer> alive = weak_from_this();
  // Runs outside a load, so the limit is the full budget.
  QImage image = co_await loadImageFromFile(folder_->path(), filePath_, LayerLoad::budgetPixels());
  // Pixels that arrived during the wait, from setImage or another deArchive, are kept.
  if (alive.expired() || !image_.isNull()) co_return;
  // Bypasses takeImage because this is the same image as before: the size and the file name still
  // hold, and readPixelFile delivers the right format.
  image_ = std::move(image);
}

QCoro::Task<void> LayerImage::genBufferTo(ByteStore& store) {
  co_await Layer::genBufferTo(store);
  StorePrefix prefix(store, "imageLayer");
  // Stores only the name; the pixels stay in the pixel file, and readFrom finds them again through
  // this key.
  store.write("filePath", StringToBuff::toBuffer(filePath_));
}

QCoro::Task<void> LayerImage::setByBuffer(ByteStore& store) {
  LayerLoad load(folder_);
  // Declared totals are checked before an image is decoded, and pixel files are written only after
  // readFrom has finished, so a load that throws leaves no new files behind.
  declareSizes(store, load);
  load.checkDeclared();
  co_await readFrom(store, load);
  load.writePixelFiles();
}

QCoro::Task<void> LayerImage::readFrom(ByteStore& store, LayerLoad& load) {
  {
    StorePrefix prefix(store, "imageLayer");
    // The record carries the image in one of three forms: raw, by file name or compressed. The
    // first key found wins, and declareSizes tests them in the same order so that it counts what
    // is read here.
    if (store.containsKey("image")) {
      QImage image = co_await store.readImage("image");
      load.spend(qint64(image.width()) * image.height());
      takeLoadedImage(std::move(image), load);
    } else if (store.containsKey("filePath")) {
      const QString name = store.readString("filePath");
      if (!isUuidText(name))
        fail(store.getPathFormKey("filePath") + ": \"" + name.left(64) + "\" is not a pixel file name");
      co_await loadImageFromBuffFile(name, load);
    } else if (store.containsKey("imageCompress")) {
      const QString key = store.getPathFormKey("imageCompress");
      const QByteArray frame = store.read("imageCompress");
      const std::weak_ptr<Layer> alive = weak_from_this();
      tenvo::PoolFuture<Inflated> job = tenvo::runOnPool(inflateImage, frame, key);
      Inflated inflated = co_await job;
      if (!inflated.error.isEmpty()) fail(inflated.error);
      load.spend(qint64(inflated.image.width()) * inflated.image.height());
      if (alive.expired()) co_return;
      takeLoadedImage(std::move(inflated.image), load);
    } else {
      fail(store.getPathFormKey("filePath") + ": the image layer has no image");
    }
  }
  // Has to follow the image: it can replace the size takeImage set with the recorded one, and the
  // comparison below then settles the two.
  co_await Layer::setByBuffer(store);
  // The pixels are the layer's size: a record that says otherwise is not kept, nor saved again.
  if (!image_.isNull() && QSizeF(image_.size()) != size()) {
    tenvo::log(QString("%1: %2×%3 recorded, the pixels are %4×%5")
                   .arg(store.getPathFormKey("size"))
                   .arg(size().width())
                   .arg(size().height())
                   .arg(image_.width())
                   .arg(image_.height()));
    setSize(QSizeF(image_.size()));
  }
}

void LayerImage::takeLoadedImage(QImage image, LayerLoad& load) {
  takeImage(std::move(image));
  thumbnailDue_ = true;
  // The list keeps weak pointers, so a layer dropped before the load ends gets no file.
  // shared_from_this requires the layer to be owned by a shared_ptr already.
  load.unwritten.push_back(std::static_pointer_cast<LayerImage>(shared_from_this()));
}

// Counts what readFrom would decode. A record with none of the three keys adds nothing here;
// readFrom is the one that rejects it.
void LayerImage::declareSizes(ByteStore& store, LayerLoad& load) {
  StorePrefix prefix(store, "imageLayer");
  if (store.containsKey("image")) {
    const QByteArray value = store.read("image");
    const QString key = store.getPathFormKey("image");
    if (value.size() < kPixelHeaderSize) fail(key + ": an image needs a 12-byte header");
    const qint64 pixels = PixelHeader::read(value.constData()).pixels();
    // Stored and declared bytes are equal for a raw image, so it adds pixels but nothing to the
    // inflation sums.
    load.declare(pixels, value.size(), value.size());
  } else if (store.containsKey("filePath")) {
    const QString name = store.readString("filePath");
    if (!isUuidText(name))
      fail(store.getPathFormKey("filePath") + ": \"" + name.left(64) + "\" is not a pixel file name");
    // A file named by several layers is read, and counted, once.
    if (load.declaredFiles.contains(name)) return;
    load.declaredFiles.insert(name);
    LoadResult result;
    PixelFileHead head;
    if (!openPixelFile(load.folder->path(), name, head, result)) {
      result.fault.raise();
      fail(result.error);
    }
    // Raw pixels claim their length, whatever blocks the file has on disk (holes are zeros): the pixel
    // budget bounds what reading them costs.
    load.declare(qint64(head.width) * head.height, head.file.size, head.file.size);
  } else if (store.containsKey("imageCompress")) {
    const QString key = store.getPathFormKey("imageCompress");
    const QByteArray frame = store.read("imageCompress");
    qint64 declared = 0;
    try {
      declared = declaredSize(frame);
    } catch (const std::exception& e) {
      fail(key + ": " + e.what());
    }
    if (declared > LayerLoad::kMaxLayerBytes)
      fail(QString("%1: the frame declares %2 bytes, more than %3")
               .arg(key)
               .arg(declared)
               .arg(LayerLoad::kMaxLayerBytes));
    // The header isn't pixels: a frame declaring 4,000,012 bytes counts as (4,000,012 - 12) / 4 =
    // 1,000,000 pixels, and one declaring less than a header counts as 0.
    load.declare(std::max<qint64>(0, declared - kPixelHeaderSize) / 4, frame.size(), declared);
  }
}

qint64 LayerLoad::budgetFor(qint64 physicalBytes) {
  // A negative product, as when sysconf answers -1 for the page count, leaves kMaxPixels as the
  // only limit. Otherwise the share of memory is divided by the four bytes of a pixel.
  if (physicalBytes <= 0) return kMaxPixels;
  return std::min(kMaxPixels, physicalBytes / kMemoryShare / 4);
}

qint64 LayerLoad::budgetPixels() {
  // Worked out on the first call and kept; the initialization of a local static is thread-safe.
  static const qint64 budget = budgetFor(qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE)));
  return budget;
}

void LayerLoad::declare(qint64 pixels, qint64 storedBytes, qint64 declaredBytes) {
  declaredPixels += pixels;
  // Only values that grow enter the two sums. Raw images would add equally to both and so hide a
  // frame with an extreme ratio.
  if (declaredBytes > storedBytes) {
    inflatedBytes += declaredBytes;
    compressedBytes += storedBytes;
  }
}

void LayerLoad::checkDeclared() const {
  if (declaredPixels > pixelsLeft)
    throw tenvo::Failure(&S::projectTooLarge, {QString::number(budgetPixels() / 1000000)});
  // Both conditions must hold, so small totals pass whatever their ratio. Multiplying instead of
  // dividing copes with compressedBytes being 0. The message gives MiB and KiB, with at least 1
  // KiB shown for a few hundred bytes.
  if (inflatedBytes > kInflateFloor && inflatedBytes > kMaxInflation * compressedBytes)
    throw tenvo::Failure(&S::projectInflates, {QString::number(inflatedBytes >> 20),
                                               QString::number(std::max<qint64>(1, compressedBytes >> 10))});
}

void LayerLoad::writePixelFiles() {
  for (const auto& weak : unwritten) {
    // Archived layers are skipped because saveImageToFile throws without pixels.
    if (const auto layer = weak.lock(); layer && !layer->isArchived()) layer->saveImageToFile();
  }
  unwritten.clear();
}

void LayerLoad::spend(qint64 pixels) {
  // Charges the pixels really decoded, on top of the check of declared ones. A refused image
  // leaves the budget unchanged.
  if (pixels > pixelsLeft) throw tenvo::Failure(&S::projectTooLarge, {QString::number(budgetPixels() / 1000000)});
  pixelsLeft -= pixels;
}
