#pragma once
// A view that its caller owns, as the engine hands views on without seeing a widget type: the deleter travels
// with the pointer, set by the side that made the view. UI thread only.

#include <memory>

class QWidget;

struct ViewDeleter {
  void (*destroy)(QWidget*) = nullptr;
  void operator()(QWidget* view) const {
    if (destroy) destroy(view);
  }
};

using ViewPtr = std::unique_ptr<QWidget, ViewDeleter>;
