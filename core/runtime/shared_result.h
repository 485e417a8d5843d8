#pragma once
// SharedResult: one lazy computation whose result many parties await. The
// computation starts when the first party waits, runs once as a task of its own
// (so a waiter that is cancelled does not stop it for the others), and keeps its
// result: every waiter, earlier or later, gets its own copy. Releasing the last
// handle aborts a computation that is still running.
#include <exception>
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
    std::shared_ptr<const T> value;
    std::exception_ptr error;
    bool finished = false;
    std::vector<std::shared_ptr<detail::Completion<>>> waiters;
    AbortHandle running;

    ~State() { running.abort(); }

    void finish(std::shared_ptr<const T> v, std::exception_ptr e) {
      std::vector<std::shared_ptr<detail::Completion<>>> woken;
      {
        std::lock_guard lock(mutex);
        value = std::move(v);
        error = e;
        finished = true;
        woken.swap(waiters);
      }
      for (auto& w : woken) w->complete({});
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

  bool is_finished() const {
    if (!st_) return false;
    std::lock_guard lock(st_->mutex);
    return st_->finished;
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
            if (st->pending) {
              start.emplace(std::move(*st->pending));
              st->pending.reset();
            }
          }
          if (!start) return;
          std::weak_ptr<State> weak = st;
          auto handle = spawn_on(ex, run(std::move(*start), std::move(weak)));
          std::lock_guard lock(st->mutex);
          st->running = handle.abort_handle();
        },
        asio::use_awaitable_t<Executor>{});
  }

  // The computation's own task: holds the state weakly, so that releasing every
  // handle ends the state (and with it aborts this task).
  static Task<void> run(Task<T> computation, std::weak_ptr<State> weak) {
    std::shared_ptr<const T> v;
    std::exception_ptr e;
    try {
      // Awaited on its own line: g++ 12 mishandles co_await inside call arguments.
      T result = co_await std::move(computation);
      v = std::make_shared<const T>(std::move(result));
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
  bool ready = false;
  {
    std::lock_guard lock(st->mutex);
    ready = st->finished;
  }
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
