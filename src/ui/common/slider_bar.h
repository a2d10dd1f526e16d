#pragma once
// The base of the operation header bars that show the sliders of the current mode, one open at a time: the row
// is made anew when the mode changes, otherwise its sliders follow the values and the open key. Keys are an
// enum with a `none` value. UI thread only.

#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/common/slider_with_button.h"
#include "ui/icons/icon_glyph.h"

template <typename Key>
class SliderBar : public QWidget {
 public:
  struct Row {
    Key key;
    QString title;
    IconGlyph icon;
  };

  // The entries of the shown mode, in order.
  const std::vector<std::pair<Key, SliderWithButton*>>& entries() const { return entries_; }
  SliderWithButton* entry(Key key) const {
    for (const auto& [k, view] : entries_)
      if (k == key) return view;
    return nullptr;
  }

 protected:
  // Each slider's object name is `sliderName` and its key's number. onChange runs after each slider change,
  // onChangeStart and onChangeEnd when a slider drag starts and ends; any may be empty.
  SliderBar(const QString& name, const QString& sliderName, std::function<void()> onChange,
            std::function<void()> onChangeStart, std::function<void()> onChangeEnd, QWidget* parent)
      : QWidget(parent),
        sliderName_(sliderName),
        onChange_(std::move(onChange)),
        onChangeStart_(std::move(onChangeStart)),
        onChangeEnd_(std::move(onChangeEnd)) {
    setObjectName(name);
    setFixedHeight(48);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

  // The sliders of a mode, and the slider position 0..1 of a key.
  virtual std::vector<Row> rows(int mode) const = 0;
  virtual double positionOf(Key key) const = 0;
  // Writes a slider's new position; the bar refreshes itself after.
  virtual void writePosition(Key key, double position) = 0;

  // Shows the sliders of `mode` with `open` expanded, making the row anew when the mode is not the shown one.
  void refresh(int mode, Key open) {
    open_ = open;
    if (mode != shownMode_ || !row_) {
      delete row_;
      entries_.clear();
      row_ = new QWidget(this);
      auto* row = new QHBoxLayout(row_);
      row->setContentsMargins(8, 0, 8, 0);
      row->setSpacing(8);
      row->addStretch(1);
      for (const Row& slider : rows(mode)) {
        const Key key = slider.key;
        auto* view = new SliderWithButton(
            slider.title, key == open_, slider.icon, [this, key] { toggle(key); },
            [this, key](double v) {
              writePosition(key, v);
              refresh(shownMode_, open_);
              if (onChange_) onChange_();
            },
            [this](double) {
              if (onChangeStart_) onChangeStart_();
            },
            [this](double) {
              if (onChangeEnd_) onChangeEnd_();
            },
            positionOf(key), row_);
        view->setObjectName(sliderName_ + QString::number(int(key)));
        row->addWidget(view, 0, Qt::AlignVCenter);
        entries_.emplace_back(key, view);
      }
      row->addStretch(1);
      layout()->addWidget(row_);
      shownMode_ = mode;
      return;
    }
    for (const auto& [key, view] : entries_) {
      view->setExpanded(key == open_);
      view->setValue(positionOf(key));
    }
  }
  Key openKey() const { return open_; }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255, 179));
  }

 private:
  void toggle(Key key) { refresh(shownMode_, key == open_ ? Key::none : key); }

  QString sliderName_;
  std::function<void()> onChange_, onChangeStart_, onChangeEnd_;
  Key open_ = Key::none;
  int shownMode_ = -1;
  QWidget* row_ = nullptr;
  std::vector<std::pair<Key, SliderWithButton*>> entries_;
};
