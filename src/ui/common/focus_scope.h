#pragma once
// Keeping the keyboard inside what is open on top (the drawer, the layers panel, a dialog's card): Tab and
// Shift+Tab walk its controls only, round from the last to the first. UI thread only.

class QWidget;

// Moves the focus to the next (or previous) control inside `scope` that Tab stops at, in the window's focus
// order, wrapping; the first (or last) when the focus lies outside. False when the scope has none.
bool focusNextInside(QWidget* scope, bool next);
