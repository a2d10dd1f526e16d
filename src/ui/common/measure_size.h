#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

// Wraps one child, as large as it, and reports each new laid-out size once, after the current event.
// Keeps the action it was made with.
class MeasureSize : public QWidget {
 public:
  // Fails with std::invalid_argument without a child.
  MeasureSize(QWidget* child, std::function<void(QSize)> onChange, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* child_;
  const std::function<void(QSize)> onChange_;
  std::optional<QSize> last_;
};
