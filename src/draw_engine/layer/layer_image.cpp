#include "draw_engine/layer/layer_image.h"

#include <unistd.h>

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtConcurrent>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_thumbnail.h"
#include "draw_engine/layer/store_prefix.h"
#include "draw_engine/project/project_save.h"
#include "draw_engine/utils/byte_store.h"
#include "kesta/zstd_compress.h"
#include "utils/log.h"
#include "utils/path_utils.h"
#include "utils/utils.h"

namespace {

constexpr qint64 kHeader = 12;

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QImage toRgbaPremultiplied(QImage image) {
  if (image.format() == QImage::Format_RGBA8888_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Writes the image value (12-byte header, then the pixels) to a temporary file beside `path`, flushes it
// to disk and renames it over `path`. Any thread. Returns an error text, empty on success.
QString writePixelFile(const QImage& image, const QString& path) {
  const QFileInfo info(path);
  QFile tmp(info.absolutePath() + "/." + info.fileName() + "." + uuidV1() + ".tmp");
  if (!tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return QString("can't create a file beside %1: %2").arg(path, tmp.errorString());
  auto failWith = [&](const QString& why) {
    tmp.close();
    tmp.remove();
    return QString("can't write %1: %2").arg(path, why);
  };
  char header[kHeader];
  qToLittleEndian<quint32>(0, header);
  qToLittleEndian<quint32>(quint32(image.width()), header + 4);
  qToLittleEndian<quint32>(quint32(image.height()), header + 8);
  if (tmp.write(header, kHeader) != kHeader) return failWith(tmp.errorString());
  const qint64 row = qint64(image.width()) * 4;
  if (image.bytesPerLine() == row) {
    const qint64 total = row * image.height();
    if (tmp.write(reinterpret_cast<const char*>(image.constBits()), total) != total) return failWith(tmp.errorString());
  } else {
    for (int y = 0; y < image.height(); ++y) {
      if (tmp.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) != row)
        return failWith(tmp.errorString());
    }
  }
  if (!tmp.flush()) return failWith(tmp.errorString());
  if (::fdatasync(tmp.handle()) != 0) return failWith(systemError());
  tmp.close();
  if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    const QString why = systemError();
    tmp.remove();
    return QString("can't write %1: %2").arg(path, why);
  }
  return {};
}

struct LoadResult {
  QImage image;
  QString error;
};

// Reads an image value straight into an image, checking the header against the file's length. Any thread.
LoadResult readPixelFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {{}, QString("can't read %1: no such file").arg(path)};
  if (!info.isFile()) return {{}, QString("can't read %1: not a regular file").arg(path)};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, QString("can't read %1: %2").arg(path, file.errorString())};
  char header[kHeader];
  if (file.read(header, kHeader) != kHeader) return {{}, QString("%1 is too short for an image").arg(path)};
  const quint32 w = qFromLittleEndian<quint32>(header + 4);
  const quint32 h = qFromLittleEndian<quint32>(header + 8);
  if (w == 0 || h == 0 || w > BuffToType::maxImageSide || h > BuffToType::maxImageSide)
    return {{}, QString("%1 has a bad image size %2×%3").arg(path).arg(w).arg(h)};
  const qint64 row = qint64(w) * 4;
  if (file.size() != kHeader + row * h)
    return {{},
            QString("%1 is %2 bytes, a %3×%4 image needs %5")
                .arg(path)
                .arg(file.size())
                .arg(w)
                .arg(h)
                .arg(kHeader + row * h)};
  QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return {{}, QString("%1: the image doesn't fit in memory").arg(path)};
  if (image.bytesPerLine() == row) {
    const qint64 total = row * h;
    if (file.read(reinterpret_cast<char*>(image.bits()), total) != total)
      return {{}, QString("can't read %1: %2").arg(path, file.errorString())};
  } else {
    for (quint32 y = 0; y < h; ++y) {
      if (file.read(reinterpret_cast<char*>(image.scanLine(int(y))), row) != row)
        return {{}, QString("can't read %1: %2").arg(path, file.errorString())};
    }
  }
  return {image, {}};
}

cv::Mat matOver(const QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                 size_t(image.bytesPerLine()));
}

// The image shrunk by area averaging to w × h (premultiplied RGBA stays premultiplied).
QImage shrink(const QImage& image, int w, int h) {
  QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
  cv::Mat dst(h, w, CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
  cv::resize(matOver(image), dst, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return out;
}

struct ThumbnailJob {
  QImage image;
  QImage checker;
};

// The thumbnail: the checkerboard with the picture scaled into its place. Any thread.
QImage renderThumbnail(ThumbnailJob& job) {
  const QImage& image = job.image;
  QImage checker = std::move(job.checker);
  const QRectF dest = thumbnailPictureRect(QSizeF(image.size()));
  const int w = std::max(1, int(std::ceil(dest.width())));
  const int h = std::max(1, int(std::ceil(dest.height())));
  const QImage small = (w < image.width() && h < image.height()) ? shrink(image, w, h) : image;
  QPainter p(&checker);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(dest, small);
  p.end();
  return checker;
}

}  // namespace

LayerImage::LayerImage() : Layer(LayerType::image) {}

LayerImage::~LayerImage() = default;

QString LayerImage::fileFullPath() const {
  return filePath_.isEmpty() ? QString() : getCurrentProjectSubDir(filePath_);
}

void LayerImage::takeImage(QImage image) {
  image_ = toRgbaPremultiplied(std::move(image));
  size = QSizeF(image_.size());
  proxies_.clear();
  proxyLastUse_.clear();
}

void LayerImage::setImage(QImage image) {
  if (image.isNull()) throw std::logic_error("LayerImage: null image");
  takeImage(std::move(image));
  updateThumbnail();
  saveImageToFile();
}

void LayerImage::saveImageToFile() {
  if (image_.isNull()) throw std::logic_error("LayerImage: no image to save");
  filePath_ = uuidV1();
  pendingWrite_ = startWrite(image_, filePath_);
  hasPendingWrite_ = true;
}

QFuture<QString> LayerImage::startWrite(const QImage& image, const QString& name) {
  QString path;
  try {
    path = getCurrentProjectSubDir(name);
  } catch (const std::exception& e) {
    return QtFuture::makeReadyFuture(QString("can't write the pixel file %1: %2").arg(name, e.what()));
  }
  return QtConcurrent::run(writePixelFile, image, path);
}

QCoro::Task<void> LayerImage::waitFileWritten() {
  if (!hasPendingWrite_) co_return;
  const std::weak_ptr<Layer> alive = weak_from_this();
  QFuture<QString> write = pendingWrite_;
  const QString name = filePath_;
  QString error = co_await write;
  if (error.isEmpty() || alive.expired() || name != filePath_) co_return;
  if (image_.isNull()) fail(error);
  tenvo::log(error + "; writing it again");
  pendingWrite_ = startWrite(image_, name);
  write = pendingWrite_;
  error = co_await write;
  if (!error.isEmpty()) fail(error);
}

std::shared_ptr<LayerImage> LayerImage::cloneWithImage(QImage image) {
  auto layer = std::make_shared<LayerImage>();
  layer->copyFrom(*this);
  layer->setImage(std::move(image));
  return layer;
}

std::shared_ptr<Layer> LayerImage::clone() { return cloneWithImage(getImage()); }

QImage LayerImage::getImage() {
  if (image_.isNull()) throw std::logic_error("LayerImage: the image is archived");
  return image_;
}

int LayerImage::proxyLevel(double deviceScale) {
  if (!(deviceScale > 0) || deviceScale >= 0.5 || !std::isfinite(deviceScale)) return 0;
  return std::min(30, int(std::floor(-std::log2(deviceScale))));
}

const QImage& LayerImage::paintImage(double deviceScale) {
  int level = proxyLevel(deviceScale);
  while (level > 0 && ((image_.width() >> level) < 1 || (image_.height() >> level) < 1)) --level;
  if (level == 0 || image_.isNull()) return image_;
  ++proxyUse_;
  auto it = proxies_.find(level);
  if (it == proxies_.end()) {
    if (proxies_.size() >= 2) {
      // Drop the copy used least recently.
      auto oldest = proxyLastUse_.begin();
      for (auto u = proxyLastUse_.begin(); u != proxyLastUse_.end(); ++u)
        if (u->second < oldest->second) oldest = u;
      proxies_.erase(oldest->first);
      proxyLastUse_.erase(oldest);
    }
    const int div = 1 << level;
    const int w = (image_.width() + div - 1) / div, h = (image_.height() + div - 1) / div;
    it = proxies_.emplace(level, shrink(image_, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied)).first;
  }
  proxyLastUse_[level] = proxyUse_;
  return it->second;
}

void LayerImage::paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt drawOpt) {
  if (image_.isNull()) throw std::logic_error("LayerImage: painted while archived");
  Layer::paint(canvas, boardAffine, boardSize, drawOpt);
  QPainter* p = canvas.canvas();
  const QSizeF own(image_.size());
  p->drawImage(QRectF(QPointF(0, 0), own), paintImage(deviceScaleOf(*p, own)));
}

void LayerImage::updateThumbnail() {
  if (image_.isNull()) return;
  const quint64 generation = ++thumbnailGeneration_;
  const std::weak_ptr<Layer> alive = weak_from_this();
  QFuture<QImage> job =
      QtConcurrent::run([j = ThumbnailJob{image_, checkerThumbnail()}]() mutable { return renderThumbnail(j); });
  // Not awaited by the caller: the thumbnail arrives when it is ready, the newest rendering winning.
  [](LayerImage* self, QFuture<QImage> job, quint64 generation, std::weak_ptr<Layer> alive) -> QCoro::Task<void> {
    QImage thumb;
    try {
      thumb = co_await job;
    } catch (const std::exception& e) {
      tenvo::log(QString("layer thumbnail not made: ") + e.what());
      co_return;
    }
    if (alive.expired() || generation < self->thumbnailShown_) co_return;
    self->thumbnailShown_ = generation;
    self->thumbnail.set(std::move(thumb));
  }(this, job, generation, alive);
}

QCoro::Task<QImage> LayerImage::loadImageFromFile(QString path) {
  QFuture<LoadResult> job = QtConcurrent::run(readPixelFile, path);
  LoadResult result = co_await job;
  if (!result.error.isEmpty()) fail(result.error);
  co_return std::move(result.image);
}

QCoro::Task<void> LayerImage::loadImageFromBuffFile(QString name) {
  if (!isUuidText(name)) fail("not a pixel file name: \"" + name + "\"");
  const std::weak_ptr<Layer> alive = weak_from_this();
  QImage image = co_await loadImageFromFile(getCurrentProjectSubDir(name));
  if (alive.expired()) co_return;
  takeImage(std::move(image));
  filePath_ = name;
  hasPendingWrite_ = false;
  updateThumbnail();
}

QCoro::Task<void> LayerImage::archive() {
  if (image_.isNull()) co_return;
  try {
    co_await waitFileWritten();
  } catch (const std::exception& e) {
    tenvo::log(QString("layer image kept in memory: ") + e.what());
    co_return;
  }
  image_ = QImage();
  proxies_.clear();
  proxyLastUse_.clear();
}

QCoro::Task<void> LayerImage::deArchive() {
  if (!image_.isNull()) co_return;
  if (filePath_.isEmpty()) throw std::logic_error("LayerImage: no image and no pixel file");
  const std::weak_ptr<Layer> alive = weak_from_this();
  QImage image = co_await loadImageFromFile(fileFullPath());
  if (alive.expired() || !image_.isNull()) co_return;
  image_ = std::move(image);
}

void LayerImage::addKeepFilePathOnSave(QSet<QString>& paths) {
  if (!filePath_.isEmpty()) paths.insert(fileFullPath());
}

QCoro::Task<void> LayerImage::genBufferTo(ByteStore& store) {
  co_await Layer::genBufferTo(store);
  StorePrefix prefix(store, "imageLayer");
  store.write("filePath", StringToBuff::toBuffer(filePath_));
}

QCoro::Task<void> LayerImage::setByBuffer(ByteStore& store) {
  {
    StorePrefix prefix(store, "imageLayer");
    if (store.containsKey("image")) {
      setImage(co_await store.readImage("image"));
    } else if (store.containsKey("filePath")) {
      const QString name = store.readString("filePath");
      if (!isUuidText(name))
        fail(store.getPathFormKey("filePath") + ": \"" + name.left(64) + "\" is not a pixel file name");
      co_await loadImageFromBuffFile(name);
    } else if (store.containsKey("imageCompress")) {
      const QString key = store.getPathFormKey("imageCompress");
      QByteArray raw;
      try {
        raw = decompress(store.read("imageCompress"));
      } catch (const std::runtime_error& e) {
        fail(key + ": " + e.what());
      }
      setImage(co_await BuffToType::toImage(std::move(raw), key));
    } else {
      fail(store.getPathFormKey("filePath") + ": the image layer has no image");
    }
  }
  co_await Layer::setByBuffer(store);
}
