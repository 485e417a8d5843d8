#pragma once
// staggered_race: starts attempts one after another, a stagger apart, and
// yields the first that succeeds. The first attempt starts at once; each start
// also starts a stagger timer, and when the timer of the most recent start
// expires the next attempt starts (an older timer does nothing). A failed
// attempt starts the next one at once. The first success ends the race and
// every attempt still running is abandoned (cancelled, its result dropped);
// with no attempt running and none left, the race ends without a winner.
// With a stagger of zero every attempt starts at once.
//
// An attempt is a Task yielding an Expected<T, F>: a success, or a failure
// value, which the race records with the attempt's index in the order
// failures arrive.
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/error/expected.h"
#include "core/runtime/channel.h"
#include "core/runtime/deadline.h"
#include "core/runtime/spawn.h"

namespace twk_core::runtime {

template <class T, class F>
using AttemptResult = error::Expected<T, F>;

template <class T, class F>
struct RaceOutcome {
  // Index and value of the attempt that succeeded; none when all failed.
  std::optional<std::pair<std::size_t, T>> winner;
  std::vector<std::pair<std::size_t, F>> failures;
};

namespace detail {

template <class T, class F>
struct RaceEvent {
  enum class Kind { Finished, Stagger } kind = Kind::Finished;
  std::size_t index = 0;  // attempt index, or the start count of a timer
  std::optional<AttemptResult<T, F>> result;
  std::exception_ptr error;
};

// Aborts the children it holds when the race ends on any path.
class ChildGuard {
 public:
  ChildGuard() = default;
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    for (auto& h : handles_) h.abort();
  }
  void add(AbortHandle h) { handles_.push_back(std::move(h)); }

 private:
  std::vector<AbortHandle> handles_;
};

template <class T, class F>
Task<void> run_attempt(Task<AttemptResult<T, F>> attempt, std::size_t index,
                       UnboundedSender<RaceEvent<T, F>> out) {
  RaceEvent<T, F> ev;
  ev.index = index;
  try {
    ev.result.emplace(co_await std::move(attempt));
  } catch (...) {
    ev.error = std::current_exception();
  }
  // A result that arrives after the race ended is dropped here (a stream is
  // closed by its destructor).
  out.send(std::move(ev));
}

template <class T, class F>
Task<void> run_stagger(std::chrono::steady_clock::duration d, std::size_t started,
                       UnboundedSender<RaceEvent<T, F>> out) {
  co_await sleep_for(d);
  RaceEvent<T, F> ev;
  ev.kind = RaceEvent<T, F>::Kind::Stagger;
  ev.index = started;
  out.send(std::move(ev));
}

}  // namespace detail

template <class T, class F>
Task<RaceOutcome<T, F>> staggered_race(std::vector<Task<AttemptResult<T, F>>> attempts,
                                       std::chrono::steady_clock::duration stagger) {
  using Event = detail::RaceEvent<T, F>;
  RaceOutcome<T, F> outcome;
  const std::size_t n = attempts.size();
  if (n == 0) co_return outcome;

  auto ex = co_await asio::this_coro::executor;
  auto channel = unbounded_channel<Event>();
  UnboundedSender<Event> tx = std::move(channel.first);
  UnboundedReceiver<Event> rx = std::move(channel.second);
  detail::ChildGuard children;
  std::size_t started = 0;
  std::size_t running = 0;

  auto start_next = [&] {
    if (started >= n) return;
    const std::size_t index = started++;
    ++running;
    // Each child on a strand of its own, so that abandoning it is safe
    // whatever executor the race runs on.
    children.add(spawn(ex, detail::run_attempt<T, F>(std::move(attempts[index]), index, tx)).abort_handle());
    if (stagger > stagger.zero() && started < n)
      children.add(spawn(ex, detail::run_stagger<T, F>(stagger, started, tx)).abort_handle());
  };

  start_next();
  if (stagger <= stagger.zero())
    while (started < n) start_next();

  while (running > 0) {
    auto ev = co_await rx.recv();
    if (!ev) break;  // cannot happen while the race holds a sender
    if (ev->kind == Event::Kind::Stagger) {
      if (ev->index == started) start_next();
      continue;
    }
    --running;
    if (ev->error) std::rethrow_exception(ev->error);
    if (ev->result->ok()) {
      outcome.winner.emplace(ev->index, std::move(*ev->result).value());
      co_return outcome;  // the guard abandons the rest
    }
    outcome.failures.emplace_back(ev->index, std::move(*ev->result).error());
    start_next();
  }
  co_return outcome;
}

}  // namespace twk_core::runtime
