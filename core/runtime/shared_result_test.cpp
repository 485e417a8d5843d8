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

Task<std::string> counted(std::shared_ptr<std::atomic<int>> runs, std::chrono::milliseconds d) {
  ++*runs;
  co_await sleep_for(d);
  co_return "value";
}

TEST(SharedResult, IsLazyRunsOnceAndGivesEveryWaiterACopy) {
  Runtime rt(4);
  auto runs = std::make_shared<std::atomic<int>>(0);
  SharedResult<std::string> shared(counted(runs, 20ms));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(*runs, 0);
  EXPECT_FALSE(shared.is_started());
  std::vector<JoinHandle<std::string>> waiters;
  for (int i = 0; i < 8; ++i) waiters.push_back(spawn(rt.executor(), shared.wait()));
  for (auto& w : waiters) EXPECT_EQ(block_on(rt.executor(), w.join()), "value");
  EXPECT_TRUE(shared.is_finished());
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
  EXPECT_THROW(block_on(rt.executor(), shared.wait()), std::runtime_error);
}

TEST(SharedResult, ACancelledWaiterLeavesTheComputationToTheOthers) {
  Runtime rt(2);
  auto runs = std::make_shared<std::atomic<int>>(0);
  SharedResult<std::string> shared(counted(runs, 40ms));
  auto first = spawn(rt.executor(), shared.wait());
  ASSERT_TRUE(twk_test::eventually([&] { return runs->load() == 1; }));
  first.abort();
  EXPECT_THROW(block_on(rt.executor(), first.join()), TaskAborted);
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
  EXPECT_TRUE(twk_test::eventually([&] { return released->load(); }));
}

}  // namespace
}  // namespace twk_core::runtime
