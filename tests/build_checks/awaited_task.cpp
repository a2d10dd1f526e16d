// The same unit with its task awaited: it compiles, so the planted one fails for the dropped task alone.
#include <QCoroTask>

namespace {

QCoro::Task<int> answer() { co_return 42; }

}  // namespace

QCoro::Task<int> askAndWait() { co_return co_await answer(); }
