#pragma once
// One step of an undo history: what it is called, how to take it back and do it again. UI thread only.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <vector>

class Layer;

class UndoCommand {
 public:
  virtual ~UndoCommand() = default;

  virtual QString name() const = 0;
  virtual QCoro::Task<void> undo() = 0;
  virtual QCoro::Task<void> redo() = 0;
  // Takes `next` into this step when it continues it (the same gesture on the same layer); false when the
  // two stay separate steps.
  virtual bool mergeWith(const UndoCommand& next);
  // A merged step can end where it started; such a step is not recorded.
  virtual bool changesNothing() const { return false; }
  // The layers the step holds; the history's owner loads them before an undo or redo and releases the ones no
  // longer listed after it.
  virtual std::vector<std::shared_ptr<Layer>> boundLayers() const { return {}; }
};

// A step whose actions take effect at once.
class ImmediateCommand : public UndoCommand {
 public:
  QCoro::Task<void> undo() final;
  QCoro::Task<void> redo() final;
  // Makes the change the first time.
  void run() { redoNow(); }

 protected:
  virtual void undoNow() = 0;
  virtual void redoNow() = 0;
};
