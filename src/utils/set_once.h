#pragma once
// A global that is set exactly once: a second set and a read before the first are programming errors.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

template <typename T>
class SetOnce {
 public:
  explicit SetOnce(const char* name) : name_(name) {}

  bool isSet() const { return value_.has_value(); }
  const T& get() const {
    if (!value_) throw std::logic_error(std::string(name_) + " is not set yet");
    return *value_;
  }
  T& get() {
    if (!value_) throw std::logic_error(std::string(name_) + " is not set yet");
    return *value_;
  }
  void set(T value) {
    if (value_) throw std::logic_error(std::string(name_) + " is already set");
    value_ = std::move(value);
  }

 private:
  const char* name_;
  std::optional<T> value_;
};
