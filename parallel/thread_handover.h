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

}  // namespace tenvo::handover
