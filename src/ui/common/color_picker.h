#pragma once
// The platform's colour picker: a modal dialog around the colour chooser. One instance serves the process;
// tests put a double in its place. UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <memory>
#include <optional>

class ColorChooser;
class QPushButton;

// What the caller shows: the dialog's title and the text of its one button.
struct ColorPickerRequest {
  QColor startColor;
  QString title;
  QString confirmText;
};

class ColorPicker {
 public:
  virtual ~ColorPicker() = default;

  // The chosen colour; none when the dialog was closed without choosing.
  virtual QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, ColorPickerRequest request) = 0;

  // The shared instance: the dialog picker unless a test set another.
  static ColorPicker& instance();
  // Replaces the shared instance (null restores the dialog picker).
  static void setInstance(std::unique_ptr<ColorPicker> picker);
};

// A dialog holding the colour chooser (a 300-pixel square palette of hue and value, a hue slider, RGB, HSV and
// HSL fields) and one confirm button. Every change in the chooser is the chosen colour at once; Escape wherever
// the focus is, the window's close button and a press outside the dialog close it without a result.
class ColorPickerDialog : public QDialog {
 public:
  explicit ColorPickerDialog(const ColorPickerRequest& request, QWidget* parent = nullptr);

  QColor chosenColor() const { return chosen_; }
  // Set when the confirm button closed the dialog.
  bool confirmed() const { return confirmed_; }
  ColorChooser* chooser() const { return chooser_; }
  QPushButton* confirmButton() const { return confirm_; }
  QWidget* card() const { return card_; }

 protected:
  bool event(QEvent* e) override;

 private:
  QPixmap backdrop_;
  QWidget* card_;
  QColor chosen_;
  bool confirmed_ = false;
  ColorChooser* chooser_;
  QPushButton* confirm_;
};

class DialogColorPicker : public ColorPicker {
 public:
  QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, ColorPickerRequest request) override;
  // The dialog on screen, or null.
  static ColorPickerDialog* current();
};
