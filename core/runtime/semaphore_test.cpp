/*
 * Tests for Semaphore: permits come back when released, moved or destroyed, queued waiters are
 * served in arrival order, a cancelled waiter takes nothing and blocks nobody, and a permit handed
 * to a waiter whose io_context dies unrun is returned. The arrival-order test spawns each waiter
 * only after waiting() shows the previous one queued, so queue order matches spawn order.
 */
#include "core/runtime/semaphore.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"

namespace twk_core::runtime {
namespace {

using namespace std::chrono_literals;

// Polls `pred` until it holds (or a generous limit passes).
template <class Pred>
bool eventually(Pred pred) {
  // Ten seconds bounds the poll so a broken expectation fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Semaphore, PermitsComeBackWhenThePermitGoes) {
  Semaphore sem(2);
  {
    auto a = sem.try_acquire();
    auto b = sem.try_acquire();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(sem.try_acquire());
    EXPECT_EQ(sem.available(), 0u);
    a->release();
    EXPECT_EQ(sem.available(), 1u);
    // Moving a permit does not return it twice.
    SemaphorePermit moved = std::move(*b);
    // The move empties *b, so only `moved` returns a permit at block end, bringing the count back
    // to 2.
    EXPECT_EQ(sem.available(), 1u);
  }
  EXPECT_EQ(sem.available(), 2u);
}

TEST(Semaphore, WaitersAreServedInArrivalOrder) {
  Runtime rt(4);
  auto sem = std::make_shared<Semaphore>(1);
  auto held = sem->try_acquire();
  auto order = std::make_shared<std::vector<int>>();
  auto mu = std::make_shared<std::mutex>();
  std::vector<JoinHandle<void>> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.push_back(spawn(rt.executor(), [](std::shared_ptr<Semaphore> s, int id, std::shared_ptr<std::vector<int>> out,
                                              std::shared_ptr<std::mutex> m) -> Task<void> {
      auto permit = co_await s->acquire();
      {
        std::lock_guard lock(*m);
        out->push_back(id);
      }
      co_await sleep_for(1ms);
    }(sem, i, order, mu)));
    // Each waiter queues before the next one starts.
    ASSERT_TRUE(eventually([&] { return sem->waiting() == static_cast<std::size_t>(i + 1); }));
  }
  // The freed permit goes to waiter 0; each waiter's permit, destroyed as its coroutine ends, is
  // handed to the next queued waiter.
  held->release();
  for (auto& w : waiters) block_on(rt.executor(), w.join());
  EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The last waiter's permit finds the queue empty, so give_back adds it to the free count.
  EXPECT_EQ(sem->available(), 1u);
}

TEST(Semaphore, ACancelledWaiterTakesNothingAndLosesNothing) {
  Runtime rt(2);
  auto sem = std::make_shared<Semaphore>(1);
  auto held = sem->try_acquire();
  auto waiter = spawn(rt.executor(), [](std::shared_ptr<Semaphore> s) -> Task<void> {
    auto permit = co_await s->acquire();
  }(sem));
  ASSERT_TRUE(eventually([&] { return sem->waiting() == 1; }));
  waiter.abort();
  EXPECT_THROW(block_on(rt.executor(), waiter.join()), TaskAborted);
  // waiting() skips completions that are done, so the aborted waiter counts zero even while it is
  // still in the deque.
  EXPECT_EQ(sem->waiting(), 0u);
  held->release();
  // give_back pops the cancelled waiter, whose claim fails, and keeps the permit.
  EXPECT_EQ(sem->available(), 1u);
  // The next waiter is not stuck behind the cancelled one.
  EXPECT_TRUE(block_on(rt.executor(), with_deadline(sem->acquire(), 5s)).has_value());
}

TEST(Semaphore, APermitHandedToAWaiterThatNeverResumesIsReturned) {
  Semaphore sem(1);
  auto held = sem.try_acquire();
  {
    boost::asio::io_context io;
    asio::co_spawn(io, [&]() -> Task<void> { auto p = co_await sem.acquire(); }, asio::detached);
    io.run_for(10ms);  // the waiter is queued
    ASSERT_EQ(sem.waiting(), 1u);
    held->release();  // handed over: its completion is posted to `io`
    // give_back claimed the waiter and did not add the permit back, so none is free while the
    // handler is pending.
    EXPECT_EQ(sem.available(), 0u);
    // `io` is destroyed without running the completion.
  }
  // Destroying `io` destroys the pending handler and the SemaphorePermit inside it, whose release
  // restores the count.
  EXPECT_EQ(sem.available(), 1u);
}

}  // namespace
}  // namespace twk_core::runtime
