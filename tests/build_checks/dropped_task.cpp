// Planted: a task neither awaited nor detached, in a unit that includes QCoro itself and never names
// threads/task.h. It must not compile.
#include <QCoroTask>

namespace {

QCoro::Task<int> answer() { co_return 42; }

}  // namespace

void askAndForget() { answer(); }
