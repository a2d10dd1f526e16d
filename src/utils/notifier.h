#pragma once
// Observable value shared by the engine and the views. Plain C++; UI thread only.

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ListenerHandle;

namespace notifier_detail {
struct Registry {
  struct Entry {
    int id;
    std::function<void()> fn;
  };
  std::vector<Entry> entries;
  int nextId = 0;

  void remove(int id) {
    std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
  }
  void notifyAll() {
    // Listeners may add or remove listeners while being called.
    std::vector<int> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e.id);
    for (int id : ids) {
      auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
      if (it == entries.end()) continue;
      auto fn = it->fn;  // copy: the entry may go away while it runs
      fn();
    }
  }
};
}  // namespace notifier_detail

// Removes its listener when destroyed or reset. Safe to outlive the notifier.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  ListenerHandle(std::weak_ptr<notifier_detail::Registry> reg, int id) : reg_(std::move(reg)), id_(id) {}
  ListenerHandle(const ListenerHandle&) = delete;
  ListenerHandle& operator=(const ListenerHandle&) = delete;
  ListenerHandle(ListenerHandle&& o) noexcept : reg_(std::move(o.reg_)), id_(std::exchange(o.id_, -1)) {}
  ListenerHandle& operator=(ListenerHandle&& o) noexcept {
    if (this != &o) {
      reset();
      reg_ = std::move(o.reg_);
      id_ = std::exchange(o.id_, -1);
    }
    return *this;
  }
  ~ListenerHandle() { reset(); }

  void reset() {
    if (auto r = reg_.lock(); r && id_ >= 0) r->remove(id_);
    reg_.reset();
    id_ = -1;
  }
  bool active() const { return !reg_.expired() && id_ >= 0; }

 private:
  std::weak_ptr<notifier_detail::Registry> reg_;
  int id_ = -1;
};

// Listeners without a value: the base of Notifier<T>, also usable on its own as a change signal.
class ChangeNotifier {
 public:
  ChangeNotifier() = default;
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  [[nodiscard]] ListenerHandle addListener(std::function<void()> fn) {
    int id = reg_->nextId++;
    reg_->entries.push_back({id, std::move(fn)});
    return ListenerHandle(reg_, id);
  }
  void notifyListeners() { reg_->notifyAll(); }

 private:
  std::shared_ptr<notifier_detail::Registry> reg_ = std::make_shared<notifier_detail::Registry>();
};

template <typename T>
class Notifier : public ChangeNotifier {
 public:
  Notifier() : value_() {}
  explicit Notifier(T v) : value_(std::move(v)) {}

  const T& value() const { return value_; }
  const T& operator()() const { return value_; }

  // Notifies only when the value changes (where T can be compared).
  void set(T v) {
    if constexpr (std::equality_comparable<T>) {
      if (value_ == v) return;
    }
    value_ = std::move(v);
    notifyListeners();
  }
  // Sets and notifies even when equal.
  void force(T v) {
    value_ = std::move(v);
    notifyListeners();
  }

 private:
  T value_;
};
