#include "kesta/kesta_worker.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "kesta/kesta_utils.h"
#include "threads/completion.h"
#include "threads/thread_handover.h"
#include "utils/log.h"

namespace {
// Messages in the worker's first queue: what an idle job asks to know whether it should give way.
std::atomic<int32_t> waitingJobs{0};
}  // namespace

// The queues that the worker thread blocks on: idle requests are taken only when the other queue is empty.
// Once closed, the port gives no more messages and those still waiting are dropped.
class WorkerPort {
 public:
  void send(std::any message) {
    const auto* request = std::any_cast<WorkerRequest>(&message);
    const bool idle = request && request->idle;
    {
      std::lock_guard lock(mutex_);
      (idle ? idleQueue_ : queue_).push_back(std::move(message));
      if (!idle) waitingJobs.store(int32_t(queue_.size()), std::memory_order_release);
    }
    ready_.notify_one();
  }
  std::optional<std::any> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty() || !idleQueue_.empty(); });
    if (closed_) return std::nullopt;
    std::deque<std::any>& from = queue_.empty() ? idleQueue_ : queue_;
    std::any m = std::move(from.front());
    from.pop_front();
    waitingJobs.store(int32_t(queue_.size()), std::memory_order_release);
    return m;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // the stop waits for the running job: idle work gives way to it
    waitingJobs.store(1, std::memory_order_release);
    ready_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool closed_ = false;
  std::deque<std::any> queue_;
  std::deque<std::any> idleQueue_;
};

namespace {
// Lives on the UI thread; messages posted to it run the UI listener there.
// The messages wait in a queue of its own, under a lock of the standard library, so that the hand-over from
// the worker is plain to see for the thread checker (Qt's event queue locks inside Qt); the call that Qt's queue
// carries names its own hand-over to it.
class UiPort : public QObject {
 public:
  void send(std::any message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    QMetaObject::invokeMethod(this, tenvo::handover::posted([this] { deliverOne(); }), Qt::QueuedConnection);
  }

 private:
  void deliverOne() {
    std::any m;
    {
      std::lock_guard lock(mutex_);
      m = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      kestaUiListen(std::move(m));
    } catch (const std::exception& e) {
      tenvo::log(std::string("kesta worker: ") + e.what());
    }
  }

  std::mutex mutex_;
  std::deque<std::any> queue_;
};

// Sent once by the worker at start.
struct WorkerPortMessage {
  WorkerPort* port;
};

std::string typeName(const std::any& a) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(a.type().name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : a.type().name();
  std::free(demangled);
  return name;
}

// UI-thread state. Never destroyed: the worker lives until the application goes.
struct UiState {
  UiPort* uiPort = nullptr;
  WorkerPort* port = nullptr;  // the worker's, also before the worker has named it
  std::thread thread;
  std::optional<Completion<WorkerPort*>> workerPort;
  WorkerPort* knownPort = nullptr;
  std::unordered_map<uint64_t, Completion<std::any>> requests;
  uint64_t nextId = 1;
  int starts = 0;
};
UiState& ui() {
  static auto* state = new UiState;
  return *state;
}

void workerEntry(UiPort* uiPort, WorkerPort* port) {
  uiPort->send(WorkerPortMessage{port});
  // Loading the library and its OpenCV dependencies takes a few hundred milliseconds: do it here, while idle,
  // so that the first native call of any thread finds it loaded.
  try {
    kestaBindings();
  } catch (const std::exception& e) {
    tenvo::log(std::string("kesta worker: ") + e.what());
  }
  while (std::optional<std::any> message = port->receive()) {
    try {
      uiPort->send(kestaWorkerListen(std::move(*message)));
    } catch (const std::exception& e) {
      tenvo::log(std::string("kesta worker: ") + e.what());
    }
  }
}
}  // namespace

WorkerResponse kestaWorkerListen(std::any message) {
  auto* request = std::any_cast<WorkerRequest>(&message);
  if (!request) throw std::logic_error("Unsupported message type: " + typeName(message));
  WorkerResponse response;
  response.id = request->id;
  try {
    response.result = request->fn(request->param);
  } catch (...) {
    response.error = std::current_exception();
  }
  return response;
}

void kestaUiListen(std::any message) {
  UiState& s = ui();
  if (auto* port = std::any_cast<WorkerPortMessage>(&message)) {
    if (!s.workerPort) throw std::logic_error("worker port arrived before the worker was started");
    s.knownPort = port->port;
    s.workerPort->complete(port->port);
    return;
  }
  if (auto* response = std::any_cast<WorkerResponse>(&message)) {
    auto it = s.requests.find(response->id);
    if (it == s.requests.end())
      throw std::logic_error("no pending request for worker response " + std::to_string(response->id));
    auto pending = it->second;
    s.requests.erase(it);
    if (response->error)
      pending.fail(response->error);
    else
      pending.complete(std::move(response->result));
    return;
  }
  throw std::logic_error("Unsupported message type: " + typeName(message));
}

void kestaWorkerStart() {
  UiState& s = ui();
  if (s.knownPort || s.workerPort) return;
  if (!QCoreApplication::instance()) throw std::logic_error("the kesta worker needs a running application");
  s.workerPort.emplace();
  s.uiPort = new UiPort;    // on the calling (UI) thread, kept for the life of the process
  s.port = new WorkerPort;  // kept for the life of the process
  ++s.starts;
  s.thread = std::thread(workerEntry, s.uiPort, s.port);
  // The process's exit destroys what a running job may still use (OpenCV's and the library's own statics).
  qAddPostRoutine(kestaWorkerStop);
}

void kestaWorkerStop() {
  UiState& s = ui();
  if (!s.thread.joinable()) return;
  s.port->close();
  s.thread.join();
}

QCoro::Task<WorkerPort*> kestaWorker() {
  UiState& s = ui();
  if (s.knownPort) co_return s.knownPort;
  kestaWorkerStart();
  const Completion<WorkerPort*> pending = *s.workerPort;
  co_return co_await pending;
}

QCoro::Task<std::any> kestaWorkerRunAny(std::any param, std::function<std::any(std::any&)> fn, bool idle) {
  UiState& s = ui();
  WorkerPort* port = s.knownPort ? s.knownPort : co_await kestaWorker();
  const uint64_t id = s.nextId++;
  const Completion<std::any> pending;
  s.requests.emplace(id, pending);
  port->send(WorkerRequest{id, std::move(param), std::move(fn), idle});
  co_return co_await pending;
}

int kestaWorkerStartCount() { return ui().starts; }

int32_t kestaWorkerJobsWaiting() { return waitingJobs.load(std::memory_order_acquire); }
