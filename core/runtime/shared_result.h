#pragma once
// SharedResult: one lazy computation whose result many parties await. The
// computation starts when the first party waits, runs once as a task of its own
// (so a waiter that is cancelled does not stop it for the others), and keeps its
// result: every waiter, earlier or later, gets its own copy. Releasing the last
// handle aborts a computation that is still running. A caller that must not
// suspend per wait (many parties in one task) can read a stored result in place
// with peek() and be called back with on_finished() instead of waiting.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/runtime/completion.h"
#include "core/runtime/spawn.h"

namespace twk_core::runtime {

template <class T>
class SharedResult {
  static_assert(!std::is_void_v<T>, "a shared result carries a value");

  struct State {
    std::mutex mutex;
    std::optional<Task<T>> pending;  // the computation before its first waiter
    std::optional<T> value;
    std::exception_ptr error;
    // Set (under the mutex, after value and error) once the result is stored;
    // read without the mutex by peek().
    std::atomic<bool> finished{false};
    std::vector<std::shared_ptr<detail::Completion<>>> waiters;
    std::vector<std::function<void()>> callbacks;
    AbortHandle running;

    ~State() { running.abort(); }

    void finish(std::optional<T> v, std::exception_ptr e) {
      std::vector<std::shared_ptr<detail::Completion<>>> woken;
      std::vector<std::function<void()>> called;
      {
        std::lock_guard lock(mutex);
        value = std::move(v);
        error = e;
        finished.store(true, std::memory_order_release);
        // The computation's task is ending: its control block (and what its
        // cancellation hook holds) need not live as long as the result.
        running = AbortHandle();
        woken.swap(waiters);
        called.swap(callbacks);
      }
      for (auto& w : woken) w->complete({});
      for (auto& c : called) c();
    }

    // Takes the computation for its first party (with the mutex held); empty
    // once it has been taken.
    std::optional<Task<T>> take_pending() {
      std::optional<Task<T>> start;
      if (pending) {
        start.emplace(std::move(*pending));
        pending.reset();
      }
      return start;
    }
  };

 public:
  SharedResult() = default;
  explicit SharedResult(Task<T> computation) : st_(std::make_shared<State>()) {
    st_->pending.emplace(std::move(computation));
  }

  // The result (a copy); rethrows what escaped the computation. Starts the
  // computation on the caller's executor when this is the first wait.
  Task<T> wait() const;

  bool is_finished() const { return st_ && st_->finished.load(std::memory_order_acquire); }

  // The stored result in place, without a copy and without waiting; nullptr
  // while the computation has not finished. Rethrows what escaped it. The
  // result lives as long as any handle.
  const T* peek() const {
    if (!is_finished()) return nullptr;
    if (st_->error) std::rethrow_exception(st_->error);
    return &*st_->value;
  }

  // Releases this handle of a finished computation (peek() is not null) and
  // gives its result: moved out when no other handle, and so no waiter, can
  // still read it; copied otherwise.
  T take() {
    auto st = std::move(st_);
    if (st.use_count() == 1) return std::move(*st->value);
    std::lock_guard lock(st->mutex);
    return *st->value;
  }

  // Calls `done` once the result is stored: at once when it already is,
  // otherwise from whichever thread finishes the computation. Starts the
  // computation on `ex` when this is its first party. `done` must not throw.
  void on_finished(const Executor& ex, std::function<void()> done) const {
    std::optional<Task<T>> start;
    {
      std::unique_lock lock(st_->mutex);
      if (st_->finished.load(std::memory_order_relaxed)) {
        lock.unlock();
        done();
        return;
      }
      st_->callbacks.push_back(std::move(done));
      start = st_->take_pending();
    }
    if (start) launch(st_, ex, std::move(*start));
  }

  bool is_started() const {
    if (!st_) return false;
    std::lock_guard lock(st_->mutex);
    return !st_->pending.has_value();
  }

  explicit operator bool() const { return st_ != nullptr; }

 private:
  // Completes once the result is stored, starting the computation on `ex` for
  // the first waiter. A plain function: g++ 12 destroys lambda temporaries of a
  // co_await expression twice, so the awaitable is built here.
  static auto wait_ready(std::shared_ptr<State> st, Executor ex) {
    return detail::async_wait<>(
        ex,
        [st, ex](std::shared_ptr<detail::Completion<>> c) {
          std::optional<Task<T>> start;
          {
            std::unique_lock lock(st->mutex);
            if (st->finished) {
              lock.unlock();
              c->complete({});
              return;
            }
            // Waiters that were cancelled meanwhile are dropped here.
            std::erase_if(st->waiters, [](const auto& w) { return w->done(); });
            st->waiters.push_back(std::move(c));
            start = st->take_pending();
          }
          if (start) launch(st, ex, std::move(*start));
        },
        asio::use_awaitable_t<Executor>{});
  }

  // Runs the computation as a task of its own on `ex`.
  static void launch(const std::shared_ptr<State>& st, const Executor& ex, Task<T> computation) {
    std::weak_ptr<State> weak = st;
    AbortHandle handle = spawn_detached_on(ex, run(std::move(computation), std::move(weak)));
    std::lock_guard lock(st->mutex);
    if (!st->finished.load(std::memory_order_relaxed)) st->running = std::move(handle);
  }

  // The computation's own task: holds the state weakly, so that releasing every
  // handle ends the state (and with it aborts this task).
  static Task<void> run(Task<T> computation, std::weak_ptr<State> weak) {
    std::optional<T> v;
    std::exception_ptr e;
    try {
      // Awaited on its own line: g++ 12 mishandles co_await inside call arguments.
      T result = co_await std::move(computation);
      v.emplace(std::move(result));
    } catch (...) {
      e = std::current_exception();
    }
    if (auto st = weak.lock()) st->finish(std::move(v), e);
  }

  std::shared_ptr<State> st_;
};

template <class T>
Task<T> SharedResult<T>::wait() const {
  auto st = st_;
  const bool ready = st->finished.load(std::memory_order_acquire);
  // A stored result is handed over at once, without a round trip through the executor.
  if (!ready) {
    const Executor ex = co_await asio::this_coro::executor;
    co_await wait_ready(st, ex);
  }
  std::optional<T> out;
  {
    std::lock_guard lock(st->mutex);
    if (st->error) std::rethrow_exception(st->error);
    out.emplace(*st->value);
  }
  co_return std::move(*out);
}

}  // namespace twk_core::runtime
