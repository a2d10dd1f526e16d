#pragma once
// The message of what a call throws, or "" when it returns.

#include <exception>
#include <functional>
#include <string>

inline std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}
