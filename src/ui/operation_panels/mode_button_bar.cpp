/*
 * Keeps the current mode as one number and mirrors it to the buttons through a bool notifier per
 * mode entry. A tap on a mode goes to onTap, which works out the next mode, tells the callback and
 * then updates the notifiers through setMode. Action entries bypass all of this.
 */
#include "ui/operation_panels/mode_button_bar.h"

#include <QVBoxLayout>

#include "ui/common/bottom_button_bar.h"

ModeButtonBar::ModeButtonBar(std::vector<Entry> entries, int mode, bool toggle, std::function<void(int)> onModeChange,
                             QWidget* parent)
    : QWidget(parent),
      entries_(std::move(entries)),
      mode_(mode),
      toggle_(toggle),
      onModeChange_(std::move(onModeChange)) {
  std::vector<BottomButtonItem> items;
  for (const Entry& e : entries_) {
    BottomButtonData data{.icon = e.icon, .label = e.label};
    if (e.mode) {
      selected_.push_back(std::make_unique<Notifier<bool>>(*e.mode == mode_));
      // A raw pointer is handed out, so each notifier has its own allocation and stays put when
      // the vector grows.
      data.selectedNotifier = selected_.back().get();
      const int m = *e.mode;
      data.onPressed = [this, m] { onTap(m); };
    } else {
      data.onPressed = e.action;
    }
    items.emplace_back(std::move(data));
  }
  bar_ = new BottomButtonBar(std::move(items), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar_);
}

ModeButtonBar::~ModeButtonBar() = default;

void ModeButtonBar::setMode(int mode) {
  mode_ = mode;
  size_t i = 0;
  // i counts mode entries only, since an action entry has no notifier.
  for (const Entry& e : entries_)
    if (e.mode) selected_[i++]->set(*e.mode == mode);
}

void ModeButtonBar::onTap(int mode) {
  if (mode == mode_ && !toggle_) return;
  const int next = mode == mode_ ? kNone : mode;
  if (onModeChange_) onModeChange_(next);
  setMode(next);
}
