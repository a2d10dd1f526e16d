#include "threads/bands.h"

#include <QImage>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "threads/thread_handover.h"

namespace tenvo {

namespace {

// A frame's bands wait on the file jobs of the global pool no longer than on each other.
QThreadPool& bandPool() {
  static QThreadPool pool;
  return pool;
}

// One call's bands, taken in turn by the caller and by the helpers that start while some are left. The
// standard lock orders every step of it for the thread checker.
struct Run {
  std::mutex mutex;
  std::condition_variable ended;
  int next = 0, count = 0, running = 0;
  bool closed = false;
  std::exception_ptr failure;
  const std::function<void(int)>* band = nullptr;

  void work() {
    for (;;) {
      int i;
      {
        const std::lock_guard lock(mutex);
        if (next >= count || failure) return;
        i = next++;
      }
      try {
        (*band)(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  }
};

// Qt's pool is built without the thread checker: the helper's start is named to it at the helper's own address,
// taken before any field of it is read.
class Helper final : public QRunnable {
 public:
  explicit Helper(std::shared_ptr<Run> run) : run_(std::move(run)) {
    setAutoDelete(true);
    handover::release(this);
  }
  void run() override {
    handover::acquire(this);
    {
      const std::lock_guard lock(run_->mutex);
      if (run_->closed) return;
      ++run_->running;
    }
    run_->work();
    const std::lock_guard lock(run_->mutex);
    --run_->running;
    run_->ended.notify_all();
  }

 private:
  std::shared_ptr<Run> run_;
};

}  // namespace

int bandThreads() { return std::max(1, bandPool().maxThreadCount()); }

void runBands(int count, const std::function<void(int band)>& band) {
  if (count <= 0) return;
  if (count == 1) {
    band(0);
    return;
  }
  auto run = std::make_shared<Run>();
  run->count = count;
  run->band = &band;
  QThreadPool& pool = bandPool();
  const int helpers = std::min(count, bandThreads()) - 1;
  for (int h = 0; h < helpers; ++h) pool.start(new Helper(run));
  run->work();
  std::unique_lock lock(run->mutex);
  run->closed = true;
  run->ended.wait(lock, [&] { return run->running == 0; });
  // the caller holds the failure's last reference: a helper that lets the run go later frees nothing it reads
  if (std::exception_ptr failure = std::exchange(run->failure, nullptr)) std::rethrow_exception(failure);
}

void paintInBands(QImage& image, const std::function<void(QPainter&, const QRect*)>& paint, int bandRows,
                  std::optional<unsigned char> fill) {
  const double ratio = image.devicePixelRatio();
  int step = 0;  // the fewest view rows that make whole device rows
  for (int s = 1; s <= 16 && !step; ++s)
    if (std::abs(s * ratio - std::round(s * ratio)) < 1e-9) step = s;
  const int rows = step && bandRows > 0 ? std::max(1, int(bandRows / ratio) / step) * step : 0;
  const int viewWidth = int(std::ceil(image.width() / ratio)), viewHeight = int(std::ceil(image.height() / ratio));
  const int bands = rows ? (viewHeight + rows - 1) / rows : 1;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const auto fillRows = [&](int top, int bottom) {
    if (fill && bottom > top) std::memset(bits + top * stride, *fill, size_t(bottom - top) * size_t(stride));
  };
  if (bands < 2) {
    fillRows(0, image.height());
    QPainter p(&image);
    paint(p, nullptr);
    return;
  }
  runBands(bands, [&](int i) {
    fillRows(std::min(image.height(), int(std::lround(i * rows * ratio))),
             std::min(image.height(), int(std::lround((i + 1) * rows * ratio))));
    QImage view(bits, image.width(), image.height(), stride, image.format());
    view.setDevicePixelRatio(ratio);
    QPainter p(&view);
    const QRect band(0, i * rows, viewWidth, rows);
    p.setClipRect(band);
    paint(p, &band);
  });
}

}  // namespace tenvo
