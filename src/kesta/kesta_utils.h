#pragma once
// Native buffers, conversions between QImage and native pixel buffers, and the perspective matrix.
// Buffers are malloc'ed here and freed with releaseImgData / releaseBuffData (also the encoded
// buffer that the library returns). kestaBindings() is per thread; everything else may be called
// from any thread unless it says otherwise.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>
#include <utility>

#include "kesta/kesta_bindings.h"
#include "kesta/kesta_worker.h"
#include "utils/image_opt.h"  // adviseHugePages

// The bindings of the calling thread, opening the library at the first use on that thread.
KestaBindings& kestaBindings();

// malloc's size bytes (at least one, so that an empty buffer is a real allocation); throws when out of memory.
uint8_t* allocateNative(size_t size);
// malloc's as many bytes as `bytes` holds and copies them in; the caller frees the result.
uint8_t* copyTypeListToPoint(const QByteArray& bytes);
uint8_t* copyTypeListToPoint(const uint8_t* bytes, size_t size);

// A copy of the image's premultiplied RGBA bytes in a new native buffer.
QCoro::Task<ImgData> uiImage2ImgData(QImage image);
ImgData uiImage2ImgDataSync(const QImage& image);
// An image over a copy of width × 4 × height bytes at data (channels is not read); the buffer may be
// released as soon as this returns.
QCoro::Task<QImage> imgData2UiImage(ImgData img);
QImage imgData2UiImageSync(ImgData img);
// A copy of the buffer's bytes; the buffer stays with the caller.
QByteArray buffDataToUint8List(BuffData buff);
// Where the background-removal model lies; throws when the asset is missing. UI thread.
QString modelAssetPath();
// The file's bytes in a new native buffer; throws naming the file when it cannot be read. Any thread.
BuffData loadFileSync(const QString& path);
// The image where the mask is opaque, the mask's transparency elsewhere.
QCoro::Task<QImage> applyMaskToImage(QImage image, QImage mask);

void releaseImgData(ImgData img);
void releaseBuffData(BuffData buff);

// Releases a record when it goes out of scope, unless released or taken before.
template <typename Record, void (*Release)(Record)>
class NativeGuard {
 public:
  NativeGuard() = default;
  explicit NativeGuard(Record r) : r_(r), owned_(true) {}
  NativeGuard(const NativeGuard&) = delete;
  NativeGuard& operator=(const NativeGuard&) = delete;
  ~NativeGuard() { reset(); }
  const Record& get() const { return r_; }
  void reset() {
    if (owned_) Release(r_);
    owned_ = false;
  }
  void reset(Record r) {
    reset();
    r_ = r;
    owned_ = true;
  }

 private:
  Record r_{};
  bool owned_ = false;
};
using ImgDataGuard = NativeGuard<ImgData, releaseImgData>;
using BuffDataGuard = NativeGuard<BuffData, releaseBuffData>;

// The common road of the jobs that work on an image and a second image: both become native buffers, the
// job runs on the worker with Params{image, second}, and the image buffer, which the job rewrote, comes
// back as an image. Both buffers are released on every path.
template <typename Params>
QCoro::Task<QImage> runImagePairJob(QImage image, QImage second, bool (*job)(Params&)) {
  ImgDataGuard img(co_await uiImage2ImgData(image));
  ImgDataGuard other(co_await uiImage2ImgData(second));
  co_await kestaWorkerRun(Params{img.get(), other.get()}, job);
  QImage out = co_await imgData2UiImage(img.get());
  co_return out;
}

// The bounding box of the pixels with alpha > 0, right and bottom exclusive; an empty rectangle when
// there is none. The detection runs on the worker.
QCoro::Task<QRectF> detectImageValidRoi(QImage image);
QRectF cFuncDetectImageValidRoi(ImgData& img);  // worker thread
// The rectangle that an inclusive ImgRoi stands for: right x1 + 1, bottom y1 + 1.
QRectF roiToRect(const ImgRoi& roi);

// 4×4 matrix with perspective, column-major: value k is row k % 4, column k / 4.
std::array<double, 16> getPerspectiveTransform(const std::array<QPointF, 4>& src, const std::array<QPointF, 4>& dst);
