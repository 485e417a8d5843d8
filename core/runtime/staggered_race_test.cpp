/*
 * Tests staggered_race with attempts whose delay and outcome are planned per index. Each attempt
 * records its start time in a shared Log. An RAII guard records the attempt as abandoned when its
 * frame is destroyed before its sleep ends. The tests compare start times against the stagger and
 * check the winner and the arrival order of failures. They also check that attempts still running
 * are abandoned when the race ends or is aborted.
 */
#include "core/runtime/staggered_race.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"

namespace twk_core::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the attempts saw: when each started, which were abandoned.
struct Log {
  std::mutex mutex;
  Clock::time_point t0 = Clock::now();
  std::vector<std::pair<int, Clock::duration>> starts;
  std::vector<int> abandoned;

  Clock::duration start_of(int i) {
    std::lock_guard lock(mutex);
    for (auto& [id, at] : starts)
      if (id == i) return at;
    // max() for an attempt that never started, so a less-than check on it fails instead of
    // passing.
    return Clock::duration::max();
  }
  std::vector<int> started() {
    std::lock_guard lock(mutex);
    std::vector<int> out;
    for (auto& s : starts) out.push_back(s.first);
    return out;
  }
};

struct Abandoned {
  std::shared_ptr<Log> log;
  int id;
  bool finished = false;
  // finished is set only after the sleep completes, so only an attempt destroyed mid-sleep records
  // itself.
  ~Abandoned() {
    if (finished) return;
    std::lock_guard lock(log->mutex);
    log->abandoned.push_back(id);
  }
};

// After `d`, succeeds with "win<i>" or fails with the code i.
Task<AttemptResult<std::string, int>> attempt(std::shared_ptr<Log> log, int i, Clock::duration d, bool succeed) {
  {
    std::lock_guard lock(log->mutex);
    log->starts.emplace_back(i, Clock::now() - log->t0);
  }
  Abandoned guard{log, i};
  co_await sleep_for(d);
  guard.finished = true;
  if (succeed) co_return "win" + std::to_string(i);
  // The failure value is the index itself, so failures read as pairs like {2, 2}.
  co_return i;
}

// Abandonment is noticed as the attempts unwind, shortly after the race ends.
bool wait_abandoned(Log& log, std::size_t n) {
  const auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    {
      std::lock_guard lock(log.mutex);
      // Returns as soon as n are logged; false if more than n were abandoned.
      if (log.abandoned.size() >= n) return log.abandoned.size() == n;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

struct Plan {
  Clock::duration after;
  bool succeed;
};

RaceOutcome<std::string, int> race(Runtime& rt, const std::shared_ptr<Log>& log, std::vector<Plan> plans,
                                   Clock::duration stagger) {
  std::vector<Task<AttemptResult<std::string, int>>> attempts;
  for (std::size_t i = 0; i < plans.size(); ++i)
    attempts.push_back(attempt(log, static_cast<int>(i), plans[i].after, plans[i].succeed));
  // The attempt coroutines were built above but log only when they run; resetting t0 here measures
  // starts from the race itself.
  log->t0 = Clock::now();
  return block_on(rt.executor(), staggered_race<std::string, int>(std::move(attempts), stagger));
}

TEST(StaggeredRace, NextStartsWhenTheStaggerExpiresAndTheFirstSuccessWins) {
  Runtime rt(2);
  auto log = std::make_shared<Log>();
  // Attempt 0 starts at 0 and sleeps 10s; its timer at 200ms starts 1, which wins at about 250ms,
  // before 1's timer at 400ms could start 2.
  auto out = race(rt, log, {{10s, false}, {50ms, true}, {10s, true}}, 200ms);
  ASSERT_TRUE(out.winner);
  EXPECT_EQ(out.winner->first, 1u);
  EXPECT_EQ(out.winner->second, "win1");
  EXPECT_TRUE(out.failures.empty());
  // The winner came before the third attempt's turn: it never started.
  EXPECT_EQ(log->started(), (std::vector<int>{0, 1}));
  EXPECT_GE(log->start_of(1), 200ms);
  // The attempt still running was abandoned.
  EXPECT_TRUE(Clock::now() - log->t0 < 5s);
  EXPECT_TRUE(wait_abandoned(*log, 1));
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->abandoned, std::vector<int>{0});
}

TEST(StaggeredRace, AFailureStartsTheNextAtOnceAndOlderTimersDoNothing) {
  Runtime rt(2);
  auto log = std::make_shared<Log>();
  // 0 fails at 100 ms and starts 1 at once; 0's timer (300 ms) must not start
  // 2, whose turn comes 300 ms after 1 started.
  auto out = race(rt, log, {{100ms, false}, {10s, false}, {20ms, true}}, 300ms);
  ASSERT_TRUE(out.winner);
  EXPECT_EQ(out.winner->first, 2u);
  EXPECT_LT(log->start_of(1), 280ms);
  EXPECT_GE(log->start_of(2) - log->start_of(1), 300ms);
  EXPECT_EQ(out.failures, (std::vector<std::pair<std::size_t, int>>{{0, 0}}));
}

TEST(StaggeredRace, AllFailingGivesNoWinnerAndFailuresInArrivalOrder) {
  Runtime rt(2);
  auto log = std::make_shared<Log>();
  // Zero stagger: all start together; they fail in the order 2, 0, 1.
  auto out = race(rt, log, {{60ms, false}, {120ms, false}, {1ms, false}}, 0ms);
  EXPECT_FALSE(out.winner);
  EXPECT_EQ(out.failures, (std::vector<std::pair<std::size_t, int>>{{2, 2}, {0, 0}, {1, 1}}));
  // With zero stagger the start loop launches every attempt before the race reads any event.
  EXPECT_LT(log->start_of(2), 50ms);
}

TEST(StaggeredRace, NoAttemptsNoWinner) {
  Runtime rt(1);
  // An empty attempt list returns before the race touches the executor or makes a channel.
  auto out = block_on(rt.executor(), staggered_race<std::string, int>({}, 1s));
  EXPECT_FALSE(out.winner);
  EXPECT_TRUE(out.failures.empty());
}

TEST(StaggeredRace, AbortingTheRaceAbandonsEveryAttempt) {
  Runtime rt(2);
  auto log = std::make_shared<Log>();
  std::vector<Task<AttemptResult<std::string, int>>> attempts;
  for (int i = 0; i < 2; ++i) attempts.push_back(attempt(log, i, 30s, true));
  auto h = spawn(rt.executor(), staggered_race<std::string, int>(std::move(attempts), 0ms));
  const auto until = Clock::now() + 10s;
  while (log->started().size() < 2 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  h.abort();
  // The abort unwinds the race; its ChildGuard destructor aborts both attempt tasks, whose guards
  // then record them.
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
  EXPECT_TRUE(wait_abandoned(*log, 2));
}

}  // namespace
}  // namespace twk_core::runtime
