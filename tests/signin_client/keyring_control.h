#pragma once
// Locks and unlocks the test keyring's default collection through the Secret Service's own D-Bus calls
// (gnome-keyring's master-password unlock, with the password with_keyring.sh and services.sh give it).

#include <QString>

namespace keyring_control {
// Whether the session has a Secret Service to lock.
bool available();
// Fail the calling test when the call is refused.
void lock();
void unlock();
bool locked();

// Locks the keyring for the scope's life; unlocked again however the test ends.
struct Locked {
  Locked() { lock(); }
  ~Locked() { unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};
}  // namespace keyring_control
