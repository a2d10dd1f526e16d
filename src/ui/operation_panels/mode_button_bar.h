#pragma once
// A bottom bar of mode buttons with one mode selected at a time (the others greyed), and action buttons that are
// never selected. Shared by the heal, clone stamp and reshape panels. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

class BottomButtonBar;

class ModeButtonBar : public QWidget {
 public:
  static constexpr int kNone = -1;
  struct Entry {
    IconGlyph icon;
    QString label;
    // The mode the button selects; none for an action button.
    std::optional<int> mode;
    std::function<void()> action = {};
  };

  // With `toggle`, a tap on the selected mode selects none (kNone); without, it changes nothing. onModeChange
  // is called before the bar shows the new mode.
  ModeButtonBar(std::vector<Entry> entries, int mode, bool toggle, std::function<void(int)> onModeChange,
                QWidget* parent = nullptr);
  ~ModeButtonBar() override;

  int currentMode() const { return mode_; }
  // Shows another mode without calling onModeChange (a change made elsewhere).
  void setMode(int mode);
  BottomButtonBar* bar() const { return bar_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void onTap(int mode);

  std::vector<Entry> entries_;
  int mode_;
  bool toggle_;
  std::function<void(int)> onModeChange_;
  std::vector<std::unique_ptr<Notifier<bool>>> selected_;
  BottomButtonBar* bar_ = nullptr;
};
