#pragma once
// An undo history whose add, undo and redo tasks run strictly one after another. UI thread only.

#include <QCoroTask>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "utils/burst_clock.h"
#include "utils/notifier.h"

class Layer;
class UndoCommand;

// One undo step. The actions set the state back (undo) or forth (redo) directly.
struct OptRecord {
  QString name;
  std::function<QCoro::Task<void>()> undo;
  std::function<QCoro::Task<void>()> redo;
  // The layers the step touches; the owner's callbacks reload and release them.
  std::vector<std::shared_ptr<Layer>> bindData;
};

// While an undo or redo is pending or running the manager is busy and records no step: that keeps the
// steps that a running undo or redo makes again (a redo that runs the command anew) out of the history.
// An owner must therefore refuse a user's change while isBusy() is true, rather than make it and offer
// its step: addOptByName answers false for a step it did not record.
//
// An action or callback that throws is logged; the queue goes on and the manager does not stay busy.
// A failed undo or redo leaves curIndex where it was, unless the step's own action had completed (only
// the after callback failed), in which case the position moves as usual.
class UnredoManager {
 public:
  using Action = std::function<QCoro::Task<void>()>;
  using RecordCallback = std::function<QCoro::Task<void>(const OptRecord&)>;
  static constexpr int kMaxRecords = 50;
  static constexpr int kWheelBurstMs = 500;

  // Sets both observables to false at once. They may be shared with other managers.
  UnredoManager(std::shared_ptr<Notifier<bool>> undoAble, std::shared_ptr<Notifier<bool>> redoAble);
  virtual ~UnredoManager();
  UnredoManager(const UnredoManager&) = delete;
  UnredoManager& operator=(const UnredoManager&) = delete;

  const std::vector<OptRecord>& records() const;
  // Index of the last done record; -1 when nothing is done.
  int curIndex() const;
  bool isBusy() const;
  // No add, undo or redo task is queued or running.
  bool isIdle() const;
  const std::shared_ptr<Notifier<bool>>& undoAble() const;
  const std::shared_ptr<Notifier<bool>>& redoAble() const;

  // Run before and after a record's undo or redo, each awaited.
  void setBeforeCallback(RecordCallback callback);
  void setAfterCallback(RecordCallback callback);

  // Queues the recording of a change the caller has already made (redo is not run). Answers false and
  // records nothing while busy.
  bool add(std::shared_ptr<UndoCommand> step);
  // A step of a wheel burst, made already: it merges into the burst's step when it continues it (else the
  // burst's step so far is recorded and this one takes its place); the burst's step is recorded when the
  // burst ends, unless it changes nothing.
  void addToBurst(std::shared_ptr<UndoCommand> step);
  bool addOptByName(const QString& name, Action undo, Action redo, std::vector<std::shared_ptr<Layer>> bindData = {});
  // Completes when the step has been undone (true), or at once when there is nothing to undo (false);
  // false as well when the step failed.
  QCoro::Task<bool> undo();
  QCoro::Task<bool> redo();
  void refreshAble();
  // While held, undo and redo are refused (they answer false at once) and both observables read false: the
  // owner shows something the steps cannot change. Letting go shows the position again.
  void setHeld(bool held);
  bool isHeld() const;

  // Groups wheel steps into bursts: `begin` at the first event of a burst, `end` with its value 500 ms
  // after the last one. A burst does not end while an undo or redo is pending.
  void onWheelScrollEvent(std::function<std::any()> begin, std::function<void(std::any)> end);
  // Ends an open burst now, running its end action (a gesture that must not share the burst's step).
  void endWheelBurst();
  // The clock that times the bursts (the system's unless set).
  void setClock(std::shared_ptr<BurstClock> clock);

  struct State;

 private:
  std::shared_ptr<State> d_;
};
