#pragma once
// The first-launch agreement that start-up awaits. UI thread only.

#include <QCoroTask>
#include <functional>

class BuildEnvironment;
class PreferenceStore;

// Only the domestic Android channel asks: until "welcomeAgree" is stored, the agreement is shown at every
// start; exit ends the program with code 0, Agree stores the preference. Every other channel returns at
// once without touching the preferences.
QCoro::Task<void> checkingWelcomeAgree();
QCoro::Task<void> checkingWelcomeAgree(const BuildEnvironment& env, PreferenceStore& preferences);

// What exit does (ends the event loop with the code by default); for tests. An empty function restores it.
void setWelcomeAgreeExit(std::function<void(int)> exit);
