#pragma once
// The root view: the application window with its page navigator, theme, texts, toasts, loading overlay and
// the watcher of the window size.

#include <QCoroTask>
#include <QMainWindow>
#include <QMargins>
#include <QSize>
#include <QStringList>

#include "utils/notifier.h"

class Navigator;
class MeasureSize;

class MyApp : public QMainWindow {
 public:
  explicit MyApp(QWidget* parent = nullptr);
  ~MyApp() override;

  Navigator* navigator() const { return navigator_; }
  // The laid-out size of the application, reported once per change by the size watcher.
  static Notifier<QSize>& windowSizeNt();
  // Loads the texts for preferred locales ("zh-CN", ...), as the system's list would choose them.
  static void loadTexts(const QStringList& preferredLocales);

 protected:
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  // Closing the window (or Ctrl+Q) asks the page on top as its back button does, and closes only on yes.
  void closeEvent(QCloseEvent* e) override;

 private:
  QCoro::Task<void> closeWhenThePageAgrees();
  // 1280 x 820 at most, 720 x 540 at least, with the frame inside the screen's available area.
  void fitFirstWindow(QMargins frame);

  bool mayClose_ = false;
  bool asking_ = false;
  bool framed_ = false;
  QSize fitted_;
  Navigator* navigator_;
  MeasureSize* watcher_;
};
