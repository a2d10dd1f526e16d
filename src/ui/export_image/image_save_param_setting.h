#pragma once
// The settings view of an ImageSaveParam (format, size, quality) and the rows it is built from. It edits the
// owner's record in place. UI thread only.

#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "utils/image_save_param.h"

class QLabel;
class QVBoxLayout;
class MaterialSlider;

// One segment per label; a press on a segment selects it and reports its index. Tab stops at it; the arrows,
// Home and End select another segment.
class SlidingSegmentedControl : public QWidget {
 public:
  SlidingSegmentedControl(int selected, QStringList labels, std::function<void(int)> onChanged,
                          QWidget* parent = nullptr);
  int selected() const { return selected_; }
  const QStringList& labels() const { return labels_; }
  QRect segmentRect(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void choose(int index);

  int selected_;
  QStringList labels_;
  std::function<void(int)> onChanged_;
};

// A titled choice: the title, the description of the current value, and the segments under them.
class SwitchBar : public QWidget {
 public:
  struct Choice {
    QString label;
    QString description;
  };
  SwitchBar(int current, std::vector<Choice> choices, const QString& title, std::function<void(int)> onChanged,
            int margin, QWidget* parent = nullptr);
  int current() const { return current_; }
  SlidingSegmentedControl* segments() const { return segments_; }
  QLabel* descriptionLabel() const { return description_; }

 private:
  int current_;
  std::vector<Choice> choices_;
  QLabel* description_;
  SlidingSegmentedControl* segments_;
};

// A slider over kExportQuality's steps, its value shown as a whole number.
class SlidingBar : public QWidget {
 public:
  SlidingBar(double value, const QString& title, const QString& lowText, const QString& highText, int margin,
             std::function<void(double)> onChanged, QWidget* parent = nullptr);
  double value() const { return value_; }
  QLabel* valueLabel() const { return valueLabel_; }
  MaterialSlider* slider() const { return slider_; }

 private:
  double value_;
  QLabel* valueLabel_;
  MaterialSlider* slider_;
};

class ImageSaveParamSetting : public QWidget {
 public:
  // Without a source size the size row is absent and the record's size is left alone; with one the
  // record's size is set from its size choice at once.
  ImageSaveParamSetting(ImageSaveParam& param, std::optional<QSizeF> sourceSize, int margin = 20,
                        QWidget* parent = nullptr);

  SwitchBar* formatBar() const { return formatBar_; }
  SwitchBar* sizeBar() const { return sizeBar_; }
  SlidingBar* qualityBar() const { return qualityBar_; }
  // Called after each change of the record.
  std::function<void()> onChanged;

 private:
  void rebuild();
  void changed();

  ImageSaveParam& param_;
  std::optional<QSizeF> sourceSize_;
  int margin_;
  std::vector<ExportImageFormat> formats_;
  QVBoxLayout* layout_;
  SwitchBar* formatBar_ = nullptr;
  SwitchBar* sizeBar_ = nullptr;
  SlidingBar* qualityBar_ = nullptr;
};

// The description of a format on the settings view, in the current language.
QString imageFormatDescription(ExportImageFormat format);
