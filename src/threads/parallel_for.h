#pragma once

#include <opencv2/core/utility.hpp>

#include "thread_handover.h"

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
      handover::acquire(&started_);
      body_(part);
      handover::release(&ended_);
    }
    char started_ = 0, ended_ = 0;  // the two hand-overs' addresses for the checker

   private:
    const Body& body_;
  };
  Loop loop(body);
  handover::release(&loop.started_);
  cv::parallel_for_(range, loop, nstripes);
  handover::acquire(&loop.ended_);
}

}  // namespace tenvo
