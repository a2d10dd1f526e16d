#pragma once
// Hand-overs named to the thread checker where a library built without it (Qt's pool, OpenCV's) orders two
// threads: a release at an address before the hand-off, the acquire of the same address after it. Without the
// checker both are nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TENVO_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define TENVO_TSAN_HANDOVER 1
#endif
#endif

#include <utility>

namespace tenvo::handover {

inline void release([[maybe_unused]] const void* at) {
#ifdef TENVO_TSAN_HANDOVER
  __tsan_release(const_cast<void*>(at));
#endif
}

inline void acquire([[maybe_unused]] const void* at) {
#ifdef TENVO_TSAN_HANDOVER
  __tsan_acquire(const_cast<void*>(at));
#endif
}

// A functor that another thread posts through Qt's event queue (QMetaObject::invokeMethod, queued). Qt moves it
// into the queued call's own storage and runs it on the receiving thread; the storage is freed by whichever of
// the two threads lets go of it last, all unseen by the checker. The move into that storage is the last write of
// the posting thread (a release at the functor's new address); the call acquires it first and releases it again
// when it returns, and the destruction, on either thread, acquires it. What the posting thread wrote before the
// post is then seen by the call, what the call read is seen by the free, and anything else the call shares with
// other threads stays checked.
template <typename F>
class Posted {
 public:
  explicit Posted(F f) : f_(std::move(f)) { release(this); }
  Posted(Posted&& other) noexcept : f_(std::move(other.f_)) { release(this); }
  Posted(const Posted&) = delete;
  Posted& operator=(const Posted&) = delete;
  Posted& operator=(Posted&&) = delete;
  ~Posted() { acquire(this); }
  void operator()() {
    acquire(this);
    f_();
    release(this);
  }

 private:
  F f_;
};

template <typename F>
Posted<F> posted(F f) {
  return Posted<F>(std::move(f));
}

}  // namespace tenvo::handover
