#pragma once
// The one worker thread of the native jobs. kestaWorkerRun is called on the UI thread only; the job
// runs on the worker, one at a time in the order sent, and its answer resumes the caller on the UI
// thread. A job that throws answers with its error, which the awaiting caller gets rethrown. Jobs sent
// as idle work (kestaWorkerRunIdle) start only while no other job waits: a job sent later still goes
// first, unless the idle one has already started.

#include <QCoroTask>
#include <any>
#include <cstdint>
#include <exception>
#include <functional>

struct WorkerRequest {
  uint64_t id = 0;
  std::any param;
  std::function<std::any(std::any&)> fn;
  bool idle = false;
};

struct WorkerResponse {
  uint64_t id = 0;
  std::any result;
  std::exception_ptr error;
};

class WorkerPort;

// Starts the worker thread if it is not running; it loads the native library while idle. UI thread.
void kestaWorkerStart();

// Closes the worker's port and waits for the job it is running to end; the jobs still waiting are dropped and
// their callers never resumed. Runs as the application object goes, so that no job outlives it. UI thread.
void kestaWorkerStop();

// The worker's message port; the first call starts the worker thread.
QCoro::Task<WorkerPort*> kestaWorker();

// Sends one job to the worker and completes with what it returned (type-erased).
QCoro::Task<std::any> kestaWorkerRunAny(std::any param, std::function<std::any(std::any&)> fn, bool idle = false);

template <typename R, typename P>
QCoro::Task<R> kestaWorkerRun(P param, R (*fn)(P&), bool idle = false) {
  std::any result = co_await kestaWorkerRunAny(
      std::any(std::move(param)), [fn](std::any& p) -> std::any { return std::any(fn(std::any_cast<P&>(p))); }, idle);
  co_return std::any_cast<R>(std::move(result));
}

// The same job as idle work.
template <typename R, typename P>
QCoro::Task<R> kestaWorkerRunIdle(P param, R (*fn)(P&)) {
  return kestaWorkerRun(std::move(param), fn, true);
}

// The listeners of the two ports: each throws std::logic_error "Unsupported message type: <name>"
// for a message it does not handle. The worker's runs a request's job (on the worker thread) and
// gives its answer; the UI thread's completes the request that an answer carries.
WorkerResponse kestaWorkerListen(std::any message);
void kestaUiListen(std::any message);

// How many worker threads have been started in this process (0 or 1).
int kestaWorkerStartCount();

// How many jobs other than idle ones wait for the worker; an idle job asks it to give way to them. Once the
// worker is stopping, at least one. Any thread.
int32_t kestaWorkerJobsWaiting();
