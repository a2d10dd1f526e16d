#pragma once
// QCoro's task, declared [[nodiscard]] before its definition: a task that is neither awaited nor handed to
// detach() is a compile error (see tenvo_warnings). Every unit sees this first, through the precompiled
// header; a unit that includes <QCoroTask> ahead of it gets a warning that the attribute came too late.

namespace QCoro {
template <typename T>
class [[nodiscard("await the task or hand it to detach()")]] Task;
}  // namespace QCoro

#include <QCoroTask>
