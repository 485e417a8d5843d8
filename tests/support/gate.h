#pragma once
// Gate: an awaitable barrier for tests. Waiters block until open() is called;
// once open, every wait passes at once. A cancelled waiter stops waiting.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <thread>
#include <vector>

#include "core/runtime/completion.h"

namespace twk_test {

class Gate {
  using Completion = twk_core::runtime::detail::Completion<>;
  struct State {
    std::mutex mutex;
    bool open = false;
    std::vector<std::shared_ptr<Completion>> waiters;
  };

  // Built outside the coroutine: g++ 12 destroys lambda temporaries of a
  // co_await expression twice.
  static auto wait_open(std::shared_ptr<State> st, twk_core::runtime::Executor ex) {
    return twk_core::runtime::detail::async_wait<>(
        std::move(ex),
        [st](std::shared_ptr<Completion> c) {
          std::unique_lock lock(st->mutex);
          if (st->open) {
            lock.unlock();
            c->complete({});
            return;
          }
          st->waiters.push_back(std::move(c));
        },
        twk_core::runtime::asio::use_awaitable_t<twk_core::runtime::Executor>{});
  }

 public:
  Gate() : st_(std::make_shared<State>()) {}

  twk_core::runtime::Task<void> wait() const {
    auto st = st_;
    auto ex = co_await twk_core::runtime::asio::this_coro::executor;
    co_await wait_open(std::move(st), std::move(ex));
  }

  void open() const {
    std::vector<std::shared_ptr<Completion>> woken;
    {
      std::lock_guard lock(st_->mutex);
      st_->open = true;
      woken.swap(st_->waiters);
    }
    for (auto& w : woken) w->complete({});
  }

  bool is_open() const {
    std::lock_guard lock(st_->mutex);
    return st_->open;
  }

  // Waiters still blocked (cancelled ones excluded).
  std::size_t waiting() const {
    std::lock_guard lock(st_->mutex);
    std::size_t n = 0;
    for (const auto& w : st_->waiters) n += w->done() ? 0 : 1;
    return n;
  }

 private:
  std::shared_ptr<State> st_;
};

// Counts the calls of a fake that are in flight, their peak, and the ones that
// ended by cancellation (or any exception) while they waited.
class CallMeter {
 public:
  // Held for the duration of one call.
  class Scope {
   public:
    explicit Scope(CallMeter& m) : m_(m) {
      const std::size_t now = ++m_.in_flight_;
      std::size_t peak = m_.peak_.load();
      while (now > peak && !m_.peak_.compare_exchange_weak(peak, now)) {
      }
    }
    ~Scope() { --m_.in_flight_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CallMeter& m_;
  };

  // Awaits `wait` inside the call, counting an exception that ends it.
  twk_core::runtime::Task<void> guarded(twk_core::runtime::Task<void> wait) {
    try {
      co_await std::move(wait);
    } catch (...) {
      ++cancelled_;
      throw;
    }
  }

  std::size_t in_flight() const { return in_flight_; }
  std::size_t peak() const { return peak_; }
  std::size_t cancelled() const { return cancelled_; }

 private:
  std::atomic<std::size_t> in_flight_{0};
  std::atomic<std::size_t> peak_{0};
  std::atomic<std::size_t> cancelled_{0};
};

// Text from pieces: strings as they are, integers in decimal. (Appending
// keeps g++ 12's -Wrestrict false positive on "literal" + string away.)
template <class... Parts>
std::string text(const Parts&... parts) {
  std::string out;
  auto add = [&out](const auto& p) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(p)>>) out += std::to_string(p);
    else out += std::string_view(p);
  };
  (add(parts), ...);
  return out;
}

// Polls `cond` every millisecond, for up to ten seconds.
template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 10000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

}  // namespace twk_test
