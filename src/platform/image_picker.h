#pragma once
// The platform's picture picker: a file-open dialog for pictures on the desktop. One instance serves the
// process; tests put a double in its place. UI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

enum class ImageSource { gallery, camera };

// The record of a picked file: its path and a way to read its bytes.
class PickedFile {
 public:
  explicit PickedFile(QString path, std::optional<int> maxWidth = std::nullopt,
                      std::optional<int> maxHeight = std::nullopt)
      : path_(std::move(path)), maxWidth_(maxWidth), maxHeight_(maxHeight) {}

  const QString& path() const { return path_; }
  // The size the caller asked the picker for; the picture may be larger.
  std::optional<int> maxWidth() const { return maxWidth_; }
  std::optional<int> maxHeight() const { return maxHeight_; }
  // The whole file, read off the UI thread; throws std::runtime_error when it cannot be read.
  QCoro::Task<QByteArray> readAsBytes() const;

 private:
  QString path_;
  std::optional<int> maxWidth_;
  std::optional<int> maxHeight_;
};

class ImagePicker {
 public:
  virtual ~ImagePicker() = default;

  // Lets the user pick one picture; none when the dialog is cancelled.
  virtual QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, std::optional<int> maxWidth,
                                                           std::optional<int> maxHeight) = 0;

  // The shared instance: the file dialog picker unless a test set another.
  static ImagePicker& instance();
  // Replaces the shared instance (null restores the file dialog picker).
  static void setInstance(std::unique_ptr<ImagePicker> picker);
};

// Shows a non-native file-open dialog for the picture types Qt can read, over the active window.
class FileDialogImagePicker : public ImagePicker {
 public:
  QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, std::optional<int> maxWidth,
                                                   std::optional<int> maxHeight) override;
  // "Images (*.png *.jpg ...)" from the formats the image reader supports.
  static QString nameFilter();
};
