#pragma once

#include <opencv2/core/utility.hpp>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TENVO_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define TENVO_TSAN_HANDOVER 1
#endif
#endif

namespace tenvo {

// cv::parallel_for_ for our own kernels. The bodies run on OpenCV's pool (TBB on Debian), whose start and join
// the thread checker cannot see, since the library is built without it; the call names both hand-overs to it:
// what the caller wrote before the call is seen by every body, what the bodies wrote is seen by the caller
// after the join. The bodies are not ordered among themselves, so a race between two of them stays visible.
// Without the checker it is the plain call.
template <typename Body>
void parallelFor(const cv::Range& range, const Body& body, double nstripes = -1.) {
  class Loop final : public cv::ParallelLoopBody {
   public:
    explicit Loop(const Body& body) : body_(body) {}
    void operator()(const cv::Range& part) const override {
#ifdef TENVO_TSAN_HANDOVER
      __tsan_acquire(const_cast<char*>(&started_));
#endif
      body_(part);
#ifdef TENVO_TSAN_HANDOVER
      __tsan_release(const_cast<char*>(&ended_));
#endif
    }
    char started_ = 0, ended_ = 0;  // the two hand-overs' addresses for the checker

   private:
    const Body& body_;
  };
  Loop loop(body);
#ifdef TENVO_TSAN_HANDOVER
  __tsan_release(&loop.started_);
#endif
  cv::parallel_for_(range, loop, nstripes);
#ifdef TENVO_TSAN_HANDOVER
  __tsan_acquire(&loop.ended_);
#endif
}

}  // namespace tenvo
