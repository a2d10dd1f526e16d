#pragma once
// SIGTERM and SIGINT handed to the event loop: the handler only writes to a pipe, and `onSignal` runs on the
// UI thread's next turn with the signal's number. UI thread only.

#include <functional>

// Installs the handlers (once; a second call replaces the callback).
void onTerminationSignal(std::function<void(int)> onSignal);
