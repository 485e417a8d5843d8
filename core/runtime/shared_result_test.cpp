/*
 * Tests SharedResult from outside, on a small Runtime, driving one computation per test through
 * wait(), on_finished(), peek() and take(). The computations sleep, fail, wait at a gate or return
 * at once. A shared run counter checks that the computation runs at most once however many parties
 * await it. Aborted waiters and a destructor flag check two things: cancelling one waiter leaves
 * the computation running, and dropping the last handle ends it.
 */
#include "core/runtime/shared_result.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "tests/support/gate.h"

namespace twk_core::runtime {
namespace {

using namespace std::chrono_literals;

// Counts the run before the first suspension, so the counter shows a started computation even
// while it sleeps.
Task<std::string> counted(std::shared_ptr<std::atomic<int>> runs, std::chrono::milliseconds d) {
  ++*runs;
  co_await sleep_for(d);
  co_return "value";
}

TEST(SharedResult, IsLazyRunsOnceAndGivesEveryWaiterACopy) {
  Runtime rt(4);
  auto runs = std::make_shared<std::atomic<int>>(0);
  SharedResult<std::string> shared(counted(runs, 20ms));
  // Leaves time for any eager start to show; nothing has waited yet, so the counter must still be
  // zero.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(*runs, 0);
  EXPECT_FALSE(shared.is_started());
  std::vector<JoinHandle<std::string>> waiters;
  // Each waiter gets its own strand; whichever reaches wait_ready first takes the pending
  // computation and launches it, and the rest only join the waiter list.
  for (int i = 0; i < 8; ++i) waiters.push_back(spawn(rt.executor(), shared.wait()));
  for (auto& w : waiters) EXPECT_EQ(block_on(rt.executor(), w.join()), "value");
  EXPECT_TRUE(shared.is_finished());
  // A wait after the end takes the ready path in wait() and copies the stored value; runs staying
  // at 1 shows nothing restarted.
  EXPECT_EQ(block_on(rt.executor(), shared.wait()), "value");
  EXPECT_EQ(*runs, 1);
}

TEST(SharedResult, AFailureReachesEveryWaiter) {
  Runtime rt(2);
  SharedResult<int> shared([]() -> Task<int> {
    co_await sleep_for(1ms);
    throw std::runtime_error("broken");
  }());
  EXPECT_THROW(block_on(rt.executor(), shared.wait()), std::runtime_error);
  // The stored error is rethrown to this later waiter without running the computation again.
  EXPECT_THROW(block_on(rt.executor(), shared.wait()), std::runtime_error);
}

TEST(SharedResult, ACancelledWaiterLeavesTheComputationToTheOthers) {
  Runtime rt(2);
  auto runs = std::make_shared<std::atomic<int>>(0);
  SharedResult<std::string> shared(counted(runs, 40ms));
  auto first = spawn(rt.executor(), shared.wait());
  // Waits until the computation has begun, so the abort below hits a waiter suspended on a
  // computation that is already running.
  ASSERT_TRUE(twk_test::eventually([&] { return runs->load() == 1; }));
  first.abort();
  EXPECT_THROW(block_on(rt.executor(), first.join()), TaskAborted);
  // The computation runs in its own task from launch(), so aborting the first waiter left it
  // going; this wait joins that same run.
  EXPECT_EQ(block_on(rt.executor(), shared.wait()), "value");
  EXPECT_EQ(*runs, 1);
}

TEST(SharedResult, ReleasingTheLastHandleAbortsTheComputation) {
  Runtime rt(2);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto released = std::make_shared<std::atomic<bool>>(false);
  struct Flag {
    std::shared_ptr<std::atomic<bool>> f;
    ~Flag() { *f = true; }
  };
  {
    SharedResult<int> shared([](std::shared_ptr<std::atomic<bool>> s, std::shared_ptr<std::atomic<bool>> f) -> Task<int> {
      // Its destructor raises `released` when the coroutine frame is destroyed, which happens
      // early only if the 60s sleep is aborted.
      Flag guard{f};
      *s = true;
      co_await sleep_for(60s);
      co_return 1;
    }(started, released));
    auto w = spawn(rt.executor(), shared.wait());
    ASSERT_TRUE(twk_test::eventually([&] { return started->load(); }));
    w.abort();
    EXPECT_THROW(block_on(rt.executor(), w.join()), TaskAborted);
    EXPECT_FALSE(*released);  // the handle here still holds the computation
  }
  // Leaving the scope drops the last handle; State's destructor aborts the running task, whose
  // unwinding destroys guard.
  EXPECT_TRUE(twk_test::eventually([&] { return released->load(); }));
}

Task<std::string> gated(std::shared_ptr<std::atomic<int>> runs, twk_test::Gate gate) {
  ++*runs;
  co_await gate.wait();
  co_return "value";
}

TEST(SharedResult, CallbacksInsteadOfWaitsShareTheOneComputation) {
  Runtime rt(2);
  auto runs = std::make_shared<std::atomic<int>>(0);
  twk_test::Gate gate;
  SharedResult<std::string> shared(gated(runs, gate));
  EXPECT_EQ(shared.peek(), nullptr);
  std::atomic<int> called{0};
  // The first registration takes the pending computation and launches it; the second only joins
  // the callback list.
  shared.on_finished(rt.executor(), [&] { ++called; });
  shared.on_finished(rt.executor(), [&] { ++called; });
  ASSERT_TRUE(twk_test::eventually([&] { return gate.waiting() == 1; }));
  EXPECT_TRUE(shared.is_started());
  EXPECT_EQ(shared.peek(), nullptr);
  EXPECT_EQ(called, 0);
  gate.open();
  // finish() runs both callbacks outside the mutex on the thread that stores the result.
  ASSERT_TRUE(twk_test::eventually([&] { return called == 2; }));
  ASSERT_NE(shared.peek(), nullptr);
  EXPECT_EQ(*shared.peek(), "value");
  // A party that comes after the end is called at once; waits still work.
  shared.on_finished(rt.executor(), [&] { ++called; });
  // finished is already set, so on_finished calls the callback synchronously and the count is 3
  // right after the call.
  EXPECT_EQ(called, 3);
  EXPECT_EQ(block_on(rt.executor(), shared.wait()), "value");
  EXPECT_EQ(*runs, 1);
}

TEST(SharedResult, PeekRethrowsAFailure) {
  Runtime rt(2);
  SharedResult<int> shared([]() -> Task<int> {
    co_await sleep_for(1ms);
    throw std::runtime_error("broken");
  }());
  std::atomic<bool> called{false};
  shared.on_finished(rt.executor(), [&] { called = true; });
  ASSERT_TRUE(twk_test::eventually([&] { return called.load(); }));
  // finished is set, so peek() rethrows the stored error instead of returning null.
  EXPECT_THROW(shared.peek(), std::runtime_error);
}

TEST(SharedResult, TakeLeavesTheResultToTheOtherHandles) {
  Runtime rt(2);
  // A long string owns heap storage, so moving it out of the shared state would strip the text
  // that `second` still reads.
  const std::string long_text(100, 'x');  // not in the small-string buffer
  SharedResult<std::string> first([](std::string t) -> Task<std::string> { co_return t; }(long_text));
  EXPECT_EQ(block_on(rt.executor(), first.wait()), long_text);
  // The copy shares the state, so take() below sees a use count of 2.
  SharedResult<std::string> second = first;
  // With `second` alive, take() copies under the mutex instead of moving, and leaves `first`
  // empty.
  EXPECT_EQ(first.take(), long_text);
  EXPECT_FALSE(first);
  // The other handle still reads the whole result, and a waiter still gets it.
  ASSERT_NE(second.peek(), nullptr);
  EXPECT_EQ(*second.peek(), long_text);
  EXPECT_EQ(block_on(rt.executor(), second.wait()), long_text);
  // Now the only handle, so take() moves the string out.
  EXPECT_EQ(second.take(), long_text);
}

}  // namespace
}  // namespace twk_core::runtime
