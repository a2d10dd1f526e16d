#pragma once
// A step that sets one value of an operation: undo sets the value it had before, redo the value after. The
// change itself is made by the caller before the step is recorded. UI thread only.

#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "draw_engine/commands/undo_command.h"

template <typename T>
class ValueStepCommand : public ImmediateCommand {
 public:
  using Setter = std::function<void(const T&)>;
  ValueStepCommand(QString name, T before, T after, Setter setter)
      : name_(std::move(name)), before_(std::move(before)), after_(std::move(after)), setter_(std::move(setter)) {}

  QString name() const override { return name_; }
  bool changesNothing() const override {
    if constexpr (std::equality_comparable<T>) {
      return before_ == after_;
    } else {
      return false;
    }
  }
  const T& before() const { return before_; }
  const T& after() const { return after_; }

 protected:
  void undoNow() override { setter_(before_); }
  void redoNow() override { setter_(after_); }

 private:
  QString name_;
  T before_;
  T after_;
  Setter setter_;
};

// A setter that acts only while its owner lives: the history may outlast the operation.
template <typename T>
std::function<void(const T&)> whileAlive(std::weak_ptr<const void> owner, std::function<void(const T&)> set) {
  return [owner = std::move(owner), set = std::move(set)](const T& value) {
    if (!owner.expired()) set(value);
  };
}
