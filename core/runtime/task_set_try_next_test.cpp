#include "core/runtime/task_set.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"

namespace twk_core::runtime {
namespace {

using namespace std::chrono_literals;

Task<int> after(std::chrono::milliseconds d, int v) {
  co_await sleep_for(d);
  co_return v;
}

TEST(TaskSetTryNext, TryNextTakesOnlyWhatIsReadyAndNextWaits) {
  Runtime rt(2);
  auto t = []() -> Task<std::vector<int>> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    std::vector<int> got;
    set.spawn(after(40ms, 2));
    set.spawn(after(1ms, 1));
    if (set.try_next()) got.push_back(-1);  // nothing has finished yet
    co_await sleep_for(15ms);
    if (auto v = set.try_next()) got.push_back(*v);
    if (set.try_next()) got.push_back(-2);
    while (auto v = co_await set.next()) got.push_back(*v);
    got.push_back(static_cast<int>(set.size()));
    co_return got;
  };
  EXPECT_EQ(block_on(rt.executor(), t()), (std::vector<int>{1, 2, 0}));
}

TEST(TaskSetTryNext, RethrowsAChildFailureAndAbortsTheRestWhenDropped) {
  Runtime rt(2);
  auto released = std::make_shared<std::atomic<int>>(0);
  auto t = [](std::shared_ptr<std::atomic<int>> flag) -> Task<bool> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    set.spawn([]() -> Task<int> {
      co_await sleep_for(1ms);
      throw std::runtime_error("child failed");
    }());
    for (int i = 0; i < 3; ++i) {
      set.spawn([](std::shared_ptr<std::atomic<int>> f) -> Task<int> {
        struct Guard {
          std::shared_ptr<std::atomic<int>> f;
          ~Guard() { ++*f; }
        } g{f};
        co_await sleep_for(60s);
        co_return 0;
      }(flag));
    }
    bool threw = false;
    try {
      co_await set.next();
    } catch (const std::runtime_error&) {
      threw = true;
    }
    co_return threw;
  };
  EXPECT_TRUE(block_on(rt.executor(), t(released)));
  for (int i = 0; i < 5000 && *released < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(*released, 3);
}

}  // namespace
}  // namespace twk_core::runtime
