#pragma once
// A cached, smaller copy of an image for live previews: rebuilt only when the source image or the target size
// changes. Thread: one owner thread; the returned image may be read on any thread.

#include <QImage>
#include <QSize>

// The image shrunk (area average, aspect kept) to fit in bounds; never enlarged. A null image for an empty
// source or empty bounds.
QImage scaleImageToFit(const QImage& image, QSize bounds);

class ImageProxy {
 public:
  // A copy of source that fits in bounds; the same image as before while source and bounds are unchanged.
  const QImage& image(const QImage& source, QSize bounds);
  // The scale from source pixels to proxy pixels of the last image (1 when it is the source itself).
  double scale() const { return scale_; }
  void clear();

 private:
  qint64 sourceKey_ = 0;
  QSize sourceSize_;
  QSize bounds_;
  QImage proxy_;
  double scale_ = 1;
};

// The picture rendered from a source image under `Key` (the values that change the rendering), rendered again
// only when the source, the key or nothing yet is there. Thread: one owner thread.
template <class Key>
class PreviewCache {
 public:
  template <class Render>
  const QImage& image(const QImage& source, const Key& key, Render render) {
    if (image_.isNull() || sourceKey_ != source.cacheKey() || key_ != key) {
      image_ = render(source);
      sourceKey_ = source.cacheKey();
      key_ = key;
    }
    return image_;
  }

 private:
  QImage image_;
  qint64 sourceKey_ = 0;
  Key key_{};
};
