#include "ui/common/focus_scope.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

std::vector<QWidget*> stops(QWidget* scope) {
  std::vector<QWidget*> out;
  QWidget* start = scope;
  QWidget* w = start->nextInFocusChain();
  // the chain is a ring over the whole window; one turn round it
  for (int guard = 0; w && w != start && guard < 100000; ++guard, w = w->nextInFocusChain()) {
    if (!scope->isAncestorOf(w)) continue;
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(scope)) continue;
    out.push_back(w);
  }
  return out;
}

}  // namespace

bool focusNextInside(QWidget* scope, bool next) {
  if (!scope) return false;
  const std::vector<QWidget*> all = stops(scope);
  if (all.empty()) return false;
  QWidget* focused = QApplication::focusWidget();
  const auto it = std::find(all.begin(), all.end(), focused);
  QWidget* target = nullptr;
  if (it == all.end()) {
    target = next ? all.front() : all.back();
  } else {
    const auto i = size_t(it - all.begin());
    target = next ? all[(i + 1) % all.size()] : all[(i + all.size() - 1) % all.size()];
  }
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}
