#pragma once
// An image placed on the board. Its pixels live in memory and in a pixel file of its own in its project's
// pixel folder (given when the layer is made): every image the layer receives is written at once, in the
// background, to a new file under a new name, and may be dropped from memory (archived) and read back.
//
// UI thread only. The pixel file writes and the thumbnail rendering run on the global thread pool and
// touch nothing of the layer; their results come back to the UI thread.

#include <QImage>
#include <QString>
#include <map>
#include <mutex>
#include <optional>

#include "draw_engine/layer/layer.h"
#include "storage/file_ops.h"
#include "threads/pool.h"

class PixelFolder;

// What a layer shows of its image, made from it and shared by every layer holding the same image (the
// layers of one pixel file a load read once): the shrunk copies painted when zoomed out and the thumbnail.
struct ImageDisplay {
  std::mutex mutex;               // guards the copies and their use
  std::map<int, QImage> proxies;  // by level, at most two
  int use = 0;
  std::map<int, int> lastUse;
  // The thumbnail's rendering, started by the first layer that shows it.
  tenvo::PoolFuture<QImage> thumbnail;
  bool hasThumbnail = false;
  // Whether every pixel of the image is opaque, once a frame has asked.
  std::optional<bool> opaque;
};

class LayerImage : public Layer {
 public:
  // Throws std::logic_error without a folder.
  explicit LayerImage(std::shared_ptr<PixelFolder> folder);
  ~LayerImage() override;

  const std::shared_ptr<PixelFolder>& folder() const { return folder_; }

  // The pixels (premultiplied RGBA), or a null image while archived.
  const QImage& image() const { return image_; }
  bool isArchived() const { return image_.isNull(); }
  // The name of the pixel file: a UUID text without extension.
  const QString& filePath() const { return filePath_; }
  // The full path of the pixel file in the layer's pixel folder.
  QString fileFullPath() const;

  // Takes the image (converted to premultiplied RGBA), renders the thumbnail and starts writing a new
  // pixel file; filePath() holds the new name when this returns. Throws std::logic_error for a null image.
  void setImage(QImage image);
  // Gives the layer a new file name and writes its image there in the background.
  void saveImageToFile();
  // Waits for the write of the current pixel file. A failed write is tried once more from the image in
  // memory; throws std::runtime_error when the file still can't be written.
  QCoro::Task<void> waitFileWritten();

  // A new layer of the same pixel folder with this one's visibility, lock, size and transform, holding
  // `image` (so its size is that image's and it has a pixel file of its own).
  std::shared_ptr<LayerImage> cloneWithImage(QImage image);
  std::shared_ptr<Layer> clone() override;
  // Throws std::logic_error while archived.
  QImage getImage() override;

  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize,
             LayerDrawOpt drawOpt = {}) override;
  void updateThumbnail() override;

  // Reads the named pixel file of the layer's folder and takes it as this layer's image and file, writing
  // nothing. A file this load decoded before is shared; a new one takes its pixels from the budget.
  QCoro::Task<void> loadImageFromBuffFile(QString name, LayerLoad& load);
  // Reads and decodes a pixel file that is a real entry of `folder` (never through a link), off the UI
  // thread; throws std::runtime_error naming the file. A file of more than `maxPixels` is refused unread.
  static QCoro::Task<QImage> loadImageFromFile(QString folder, QString name, qint64 maxPixels);

  // Drops the pixels once the pixel file is safely written (kept in memory, and logged, when it isn't).
  QCoro::Task<void> archive() override;
  // Reads the pixels back from the pixel file when archived.
  QCoro::Task<void> deArchive() override;

  QCoro::Task<void> genBufferTo(ByteStore& store) override;
  // A load of its own, with the full budget.
  QCoro::Task<void> setByBuffer(ByteStore& store) override;
  // Reads the image the record holds or names. An image the record holds gets its pixel file only from
  // the load's writePixelFiles, once the whole load has succeeded.
  QCoro::Task<void> readFrom(ByteStore& store, LayerLoad& load);
  // Adds the pixels the record declares (from headers only: nothing is read or inflated) to the load;
  // throws std::runtime_error naming the key or file of a damaged one.
  static void declareSizes(ByteStore& store, LayerLoad& load);

  // The image the layer paints at `deviceScale` device pixels per layer pixel: the image itself when
  // zoomed in, else a copy shrunk by a power of two that is still at least as fine as the view. The
  // copies are cached and rebuilt only when the image or the power of two changes. Painters on several
  // threads may ask at once while the layer itself holds still.
  QImage paintImage(double deviceScale);
  // The power of two (0 for the image itself) used for a device scale.
  static int proxyLevel(double deviceScale);
  // What paintImage gives for `image` at `deviceScale`, through the cache of `display`, which must be the
  // image's own. Any thread.
  static QImage paintImageOf(const QImage& image, ImageDisplay& display, double deviceScale);
  // The cache of what the layer shows of its image; painting a copy of the image may share it.
  const std::shared_ptr<ImageDisplay>& display() const { return display_; }

 private:
  // A new image gets display copies of its own, unless `display` is the one of the same image.
  void takeImage(QImage image, std::shared_ptr<ImageDisplay> display = nullptr);
  void takeLoadedImage(QImage image, LayerLoad& load);
  // Makes `name` the layer's pixel file, held in the folder for as long as the layer names it.
  void nameFile(const QString& name);
  // Writes the image to the named file of the layer's folder.
  tenvo::PoolFuture<FileFault> startWrite(const QImage& image, const QString& name) const;

  std::shared_ptr<PixelFolder> folder_;
  QImage image_;
  QString filePath_;
  // The write of the current pixel file.
  tenvo::PoolFuture<FileFault> pendingWrite_;
  bool hasPendingWrite_ = false;
  std::shared_ptr<ImageDisplay> display_ = std::make_shared<ImageDisplay>();
  quint64 thumbnailGeneration_ = 0;
  quint64 thumbnailShown_ = 0;
};
