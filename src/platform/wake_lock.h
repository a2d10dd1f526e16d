#pragma once
// Keeping the screen awake during long work: the desktop session's screen saver is inhibited over D-Bus
// (org.freedesktop.ScreenSaver); without a session bus or that service nothing happens, said in one log line.
// One instance serves the process; tests put a double in its place. UI thread only.

#include <QObject>
#include <QString>
#include <memory>

class WakeLock {
 public:
  virtual ~WakeLock() = default;
  // Switching on while on, or off while off, does nothing.
  virtual void enable(bool on, const QString& reason) = 0;
  virtual bool enabled() const = 0;

  static WakeLock& instance();
  // Replaces the shared instance (null restores the D-Bus one).
  static void setInstance(std::unique_ptr<WakeLock> lock);
};

class ScreenSaverWakeLock : public WakeLock {
 public:
  ~ScreenSaverWakeLock() override;
  void enable(bool on, const QString& reason) override;
  bool enabled() const override { return on_; }

 private:
  bool on_ = false;
  // the cookie of the granted inhibit; 0 while none is held
  quint32 cookie_ = 0;
  // on and off again before the answer came: release the cookie when it arrives
  int generation_ = 0;
  // parent of the pending calls: their answers are dropped when the lock goes
  std::unique_ptr<QObject> calls_ = std::make_unique<QObject>();
};
