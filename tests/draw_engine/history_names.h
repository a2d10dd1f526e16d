#pragma once
// Reading a history in tests.

#include <QStringList>

#include "draw_engine/unredo_manager.h"

// The names of the history's steps, oldest first.
inline QStringList historyStepNames(const UnredoManager& history) {
  QStringList out;
  for (const OptRecord& r : history.records()) out << r.name;
  return out;
}
