#pragma once
// Semaphore: an asynchronous counting semaphore that serves its waiters in
// arrival order. acquire() yields a SemaphorePermit that returns its permit
// when it is destroyed, on every path. A waiter cancelled while queued leaves
// the queue; a permit handed to a waiter that is gone before it resumes is
// returned with the undelivered completion, so no permit is ever lost.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/system_executor.hpp>

#include "core/runtime/completion.h"

namespace twk_core::runtime {

class Semaphore;

namespace detail {
struct SemaphoreState;
}

class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& o) noexcept : st_(std::move(o.st_)) {}
  SemaphorePermit& operator=(SemaphorePermit&& o) noexcept {
    if (this != &o) {
      release();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  // Holds a permit (a default or released permit holds none).
  explicit operator bool() const { return st_ != nullptr; }
  // Returns the permit now.
  void release();

 private:
  friend class Semaphore;
  friend struct detail::SemaphoreState;
  explicit SemaphorePermit(std::shared_ptr<detail::SemaphoreState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::SemaphoreState> st_;
};

namespace detail {
struct SemaphoreState : std::enable_shared_from_this<SemaphoreState> {
  using Waiter = std::shared_ptr<Completion<SemaphorePermit>>;

  explicit SemaphoreState(std::size_t n) : permits(n) {}

  // Hands the permit to the first waiter still waiting, or keeps it.
  void give_back();
  // Forgets cancelled waiters at either end (under the lock). Free permits and
  // a live waiter never exist together, so after this a free permit means
  // nobody is queued.
  void drop_cancelled() {
    while (!waiters.empty() && waiters.front()->done()) waiters.pop_front();
    while (!waiters.empty() && waiters.back()->done()) waiters.pop_back();
  }

  std::mutex mutex;
  std::size_t permits;
  std::deque<Waiter> waiters;
};
}  // namespace detail

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : st_(std::make_shared<detail::SemaphoreState>(permits)) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits (in arrival order) for a permit. Cancellation ends the wait with
  // operation_aborted and takes nothing.
  template <class Token = asio::use_awaitable_t<Executor>>
  auto async_acquire(Token&& token = {}) {
    auto st = st_;
    return detail::async_wait<SemaphorePermit>(
        asio::system_executor(),
        [st](detail::SemaphoreState::Waiter w) {
          std::unique_lock lock(st->mutex);
          st->drop_cancelled();
          if (st->permits > 0 && st->waiters.empty()) {
            --st->permits;
            lock.unlock();
            w->complete({}, SemaphorePermit(st));
            return;
          }
          st->waiters.push_back(std::move(w));
        },
        std::forward<Token>(token));
  }

  Task<SemaphorePermit> acquire();

  // A permit without waiting, when one is free and nobody is queued.
  std::optional<SemaphorePermit> try_acquire();

  std::size_t available() const;
  // Waiters still queued (cancelled ones excluded).
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::SemaphoreState> st_;
};

}  // namespace twk_core::runtime
