#pragma once
// spawn: starts a task on its own strand and gives a JoinHandle (await the
// result) with an AbortHandle. Abort emits cancellation into the task: the
// operation it waits on ends at once and the coroutine unwinds from its next
// suspension point, releasing everything it holds (senders included) without
// sending. An exception that escapes a task is kept for join() and never ends
// the process. Dropping the JoinHandle detaches the task; it runs on.
// A handle can also be made before its task (AbortHandle::before_spawn) and the
// task spawned under it later (spawn_under), so that whoever holds the handle
// can stop the task at any moment, even before it exists; AbortOnDrop ties a
// task to the lifetime of its owner. The handle's AbortFlag shows the request
// at once, to work of the task that runs before the cancellation reaches it.
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/abort_flag.h"
#include "core/runtime/oneshot.h"

namespace twk_core::runtime {

// What join() throws for a task that was aborted.
struct TaskAborted : std::runtime_error {
  TaskAborted() : std::runtime_error("task aborted") {}
};

namespace detail {
struct TaskControl {
  explicit TaskControl(Executor ex) : strand(std::move(ex)) {}
  Executor strand;
  asio::cancellation_signal signal;
  std::atomic<bool> abort_requested{false};
  std::atomic<bool> spawned{false};
  std::atomic<bool> finished{false};
};

template <class T>
struct TaskOutcome {
  std::optional<non_void_t<T>> value;
  std::exception_ptr error;
};
}  // namespace detail

template <class T>
class JoinHandle;

class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<detail::TaskControl> ctl) : ctl_(std::move(ctl)) {}

  // The handle of a task that spawn_under will start on `ex` (one task per
  // handle). Aborted before that, the task never takes a step.
  static AbortHandle before_spawn(Executor ex) {
    return AbortHandle(std::make_shared<detail::TaskControl>(std::move(ex)));
  }

  // Cancels the task (and, through it, everything it awaits). Safe from any
  // thread. The request is recorded even when the task has already finished:
  // what it sent may still be on its way, and the caller can tell by
  // abort_requested() that it asked to stop before taking any of it.
  void abort() const {
    if (!ctl_) return;
    ctl_->abort_requested = true;
    // A task not spawned yet sees the request at its first step.
    if (ctl_->finished || !ctl_->spawned) return;
    asio::post(ctl_->strand, [ctl = ctl_] {
      if (!ctl->finished) ctl->signal.emit(asio::cancellation_type::all);
    });
  }

  bool is_finished() const { return !ctl_ || ctl_->finished; }
  // Whether abort() was called, before or after the task finished.
  bool abort_requested() const { return ctl_ && ctl_->abort_requested; }
  // The same request as a flag that the task's work can hold (never raised
  // for an empty handle).
  AbortFlag flag() const {
    if (!ctl_) return AbortFlag();
    return AbortFlag(std::shared_ptr<const std::atomic<bool>>(ctl_, &ctl_->abort_requested));
  }
  explicit operator bool() const { return ctl_ != nullptr; }

 private:
  template <class T>
  friend JoinHandle<T> spawn_under(const AbortHandle& handle, Task<T> task);

  std::shared_ptr<detail::TaskControl> ctl_;
};

// Aborts its task when it goes: a task that must not outlive its owner.
class AbortOnDrop {
 public:
  explicit AbortOnDrop(AbortHandle handle) : handle_(std::move(handle)) {}
  AbortOnDrop(AbortOnDrop&& other) noexcept : handle_(std::exchange(other.handle_, AbortHandle())) {}
  AbortOnDrop& operator=(AbortOnDrop&&) = delete;
  ~AbortOnDrop() { handle_.abort(); }

  const AbortHandle& handle() const { return handle_; }

 private:
  AbortHandle handle_;
};

template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  JoinHandle(OneShotReceiver<detail::TaskOutcome<T>> rx, AbortHandle abort)
      : rx_(std::move(rx)), abort_(std::move(abort)) {}

  // The task's value; rethrows what escaped it; TaskAborted after an abort.
  Task<T> join() {
    auto outcome = co_await rx_.recv();
    if (!outcome) throw TaskAborted();
    if (outcome->error) {
      if (abort_.abort_requested() && is_cancellation(outcome->error)) throw TaskAborted();
      std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
  }

  const AbortHandle& abort_handle() const { return abort_; }
  void abort() const { abort_.abort(); }
  bool is_finished() const { return abort_.is_finished(); }

 private:
  OneShotReceiver<detail::TaskOutcome<T>> rx_;
  AbortHandle abort_;
};

namespace detail {
// Starts `task` on `ex` under `ctl`: a task aborted before its first step never
// runs; `done` receives what escaped it, or its value.
template <class T, class Done>
void start_task(const std::shared_ptr<TaskControl>& ctl, Executor ex, Task<T> task, Done done) {
  auto body = [ctl, task = std::move(task)]() mutable -> Task<T> {
    if (ctl->abort_requested) throw TaskAborted();
    co_return co_await std::move(task);
  };
  asio::co_spawn(std::move(ex), std::move(body), asio::bind_cancellation_slot(ctl->signal.slot(), std::move(done)));
}
}  // namespace detail

namespace detail {
// The completion of a joinable task: marks it finished and hands what it gave,
// or what escaped it, to the JoinHandle.
template <class T>
auto join_completion(std::shared_ptr<TaskControl> ctl, OneShotSender<TaskOutcome<T>> sender) {
  return [ctl = std::move(ctl), tx = std::make_shared<OneShotSender<TaskOutcome<T>>>(std::move(sender))](
             std::exception_ptr e, auto... v) mutable {
    ctl->finished = true;
    TaskOutcome<T> out;
    out.error = e;
    if constexpr (!std::is_void_v<T>) {
      if (!e) out.value.emplace(std::move(v)...);
    } else {
      if (!e) out.value.emplace();
    }
    tx->send(std::move(out));
  };
}
}  // namespace detail

// Runs `task` on `ex` exactly as given (the caller's strand, for children that
// share their parent's state).
template <class T>
JoinHandle<T> spawn_on(Executor ex, Task<T> task) {
  auto ctl = std::make_shared<detail::TaskControl>(ex);
  ctl->spawned = true;
  auto [tx, rx] = oneshot<detail::TaskOutcome<T>>();
  detail::start_task(ctl, std::move(ex), std::move(task), detail::join_completion<T>(ctl, std::move(tx)));
  return JoinHandle<T>(std::move(rx), AbortHandle(ctl));
}

// Runs `task` under a handle made by AbortHandle::before_spawn, on that
// handle's executor. Throws std::logic_error for an empty handle or one that
// already has its task. The start goes through the executor, where abort()
// emits its cancellation, so the two never overlap whichever threads call them.
template <class T>
JoinHandle<T> spawn_under(const AbortHandle& handle, Task<T> task) {
  const auto& ctl = handle.ctl_;
  if (!ctl || ctl->spawned.exchange(true)) throw std::logic_error("spawn_under: every task needs a handle of its own");
  auto [tx, rx] = oneshot<detail::TaskOutcome<T>>();
  auto done = detail::join_completion<T>(ctl, std::move(tx));
  asio::dispatch(ctl->strand, [ctl, task = std::move(task), done = std::move(done)]() mutable {
    detail::start_task(ctl, ctl->strand, std::move(task), std::move(done));
  });
  return JoinHandle<T>(std::move(rx), handle);
}

// Runs `task` on `ex` like spawn_on for a caller that never joins it: there is
// no channel for its result, only the AbortHandle; what escapes it is dropped.
template <class T>
AbortHandle spawn_detached_on(Executor ex, Task<T> task) {
  auto ctl = std::make_shared<detail::TaskControl>(ex);
  ctl->spawned = true;
  detail::start_task(ctl, std::move(ex), std::move(task), [ctl](std::exception_ptr, auto...) { ctl->finished = true; });
  return AbortHandle(ctl);
}

// Runs `task` on a new strand of `ex`.
template <class T>
JoinHandle<T> spawn(Executor ex, Task<T> task) {
  return spawn_on(make_strand(ex), std::move(task));
}

}  // namespace twk_core::runtime
