#pragma once
// The size pill of the crop and the board resize, and the dialog in which an exact size is typed.
// UI thread only.

#include <QCoroTask>
#include <QLineEdit>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

#include "utils/notifier.h"

class QLabel;
class QToolButton;
class RoundButton;

// "Size: 4000 × 3000" for a rectangle, each side rounded half away from zero.
QString sizeDisplayText(const QRectF& rect);

// The pill showing the size of `rectNt`; a tap opens the size dialog over the window. The notifier
// only has to outlive the listener this view keeps on it.
class SizeDisplay : public QWidget {
 public:
  SizeDisplay(Notifier<QRectF>& rectNt, std::function<void(QSizeF)> onSave, QSizeF minSize, QSizeF maxSize,
              QWidget* parent = nullptr);

  QString text() const;
  // Opens the dialog over this view's window; completes when it has closed, however it closed.
  QCoro::Task<void> displayTextInputDialog();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QRectF rect_;
  std::function<void(QSizeF)> onSave_;
  QSizeF minSize_, maxSize_;
  ListenerHandle listener_;
  bool pressed_ = false;
};

// One numeric field: digits only (anything else typed or pasted is dropped), at most 4 of them, no selection.
class NumberInput : public QLineEdit {
 public:
  explicit NumberInput(QWidget* parent = nullptr);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

// The dialog's content: the message line, then W, link, H, PX and Save. `rect` is the size when the
// dialog opens; `onSave` gets the typed width and height, at most once.
class SizeInput : public QWidget {
  Q_OBJECT

 public:
  SizeInput(const QRectF& rect, std::function<void(QSizeF)> onSave, QSizeF minSize, QSizeF maxSize,
            QWidget* parent = nullptr);

  NumberInput* widthField() const { return wField_; }
  NumberInput* heightField() const { return hField_; }
  QToolButton* linkButton() const { return linkButton_; }
  RoundButton* saveButton() const { return saveButton_; }
  QLabel* messageLabel() const { return message_; }

  bool isLink() const { return isLink_; }
  bool isOverMax() const { return isOverMax_; }
  bool isBelowMin() const { return isBelowMin_; }
  double ration() const { return ration_; }
  // The field that should hold the focus: the width field while focusW is set.
  NumberInput* preferredField() const { return focusW_ ? wField_ : hField_; }

 signals:
  // Save was pressed: the dialog closes.
  void finished();

 private:
  void onWTextChange();
  void onHTextChange();
  void detectOverRange();
  void onEditingComplete();
  void onLinkPressed();
  void onSavePressed();
  void rebuild();

  std::function<void(QSizeF)> onSave_;
  QSizeF minSize_, maxSize_;
  double ration_;
  bool isLink_ = true;
  bool focusW_ = true;
  bool isOverMax_ = false;
  bool isBelowMin_ = false;

  QLabel* message_;
  NumberInput* wField_;
  NumberInput* hField_;
  QToolButton* linkButton_;
  RoundButton* saveButton_;
};
