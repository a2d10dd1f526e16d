#pragma once
// Shared helpers of the library's sources: error capture at the C boundary and views of the records.

#include <exception>
#include <opencv2/core.hpp>
#include <string>
#include <type_traits>

#include "kesta.h"

namespace kesta {
extern thread_local std::string lastError;

struct Error : std::exception {
  explicit Error(std::string m) : msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
  std::string msg;
};

// Runs the body of an exported function: clears the last error, turns any exception into the
// thread's last error ("<function>: <reason>") and returns a value-initialised result then.
template <typename F>
auto guarded(const char* function, F&& body) noexcept -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  lastError.clear();
  try {
    return body();
  } catch (const cv::Exception& e) {
    lastError = std::string(function) + ": " + (e.err.empty() ? std::string(e.what()) : e.err);
  } catch (const std::bad_alloc&) {
    lastError = std::string(function) + ": out of memory";
  } catch (const std::exception& e) {
    lastError = std::string(function) + ": " + e.what();
  } catch (...) {
    lastError = std::string(function) + ": unknown failure";
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

// Checks that a record holds a usable RGBA buffer; `what` names the argument in the message.
void checkImage(const ImgData& img, const char* what);
void checkSameSize(const ImgData& a, const ImgData& b, const char* whatA, const char* whatB);

// A cv::Mat over the record's pixels (no copy).
inline cv::Mat matView(const ImgData& img) {
  return cv::Mat(static_cast<int>(img.height), static_cast<int>(img.width), CV_8UC4, img.data);
}

// Premultiplied RGBA -> straight RGBA (8 bits), and back.
void unpremultiply(const cv::Mat& src, cv::Mat& dst);
void premultiply(const cv::Mat& src, cv::Mat& dst);
}  // namespace kesta
