#pragma once
// The perspective correction's panel: the Rotate and Rectangle mode entries and the Correction button.
// UI thread only.

#include <QWidget>
#include <functional>

#include "draw_engine/layer_opt/correction/correction.h"
#include "utils/notifier.h"

class BottomButtonBar;

class CorrectionBottomWidget : public QWidget {
 public:
  // `follow`, when given, is the operation's mode: the entries then also follow changes made elsewhere. The
  // panel may outlive the notifier.
  CorrectionBottomWidget(std::function<void(CorrectionMode)> onModeChange, std::function<void()> onCorrection,
                         CorrectionMode mode, Notifier<CorrectionMode>* follow = nullptr, QWidget* parent = nullptr);

  const std::function<void(CorrectionMode)> onModeChange;
  const std::function<void()> onCorrection;
  // The operation's mode when the panel was made.
  const CorrectionMode mode;

  CorrectionMode currentMode() const { return _mode; }
  BottomButtonBar* bar() const { return bar_; }
  // A mode entry: pressing the selected one turns the modes off.
  void onModeChangeState(CorrectionMode mode);

  // Tells the user that a correction was refused.
  static void showRefused();

 private:
  void setMode(CorrectionMode mode);

  CorrectionMode _mode;
  Notifier<bool> rotateSelected_;
  Notifier<bool> rectSelected_;
  ListenerHandle follow_;
  BottomButtonBar* bar_ = nullptr;
};
