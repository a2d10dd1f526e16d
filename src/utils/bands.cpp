#include "utils/bands.h"

#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "thread_handover.h"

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
  if (run->failure) std::rethrow_exception(run->failure);
}

}  // namespace tenvo
