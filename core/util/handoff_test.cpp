/*
 * Tests Handoff across threads: a thousand two-number batches pass through three circulating
 * batches and must arrive complete and in order, and stop must release a producer and a consumer
 * that are both waiting.
 */
#include "core/util/handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace twk_core::util {
namespace {

TEST(Handoff, BatchesArriveInOrderAndGoRound) {
  Handoff<std::vector<int>> h(3);
  std::vector<int> seen;
  std::thread consumer([&] {
    while (std::vector<int>* b = h.take_queued()) {
      seen.insert(seen.end(), b->begin(), b->end());
      b->clear();
      h.give_back(b);
    }
  });
  std::vector<std::vector<int>*> used;
  for (int i = 0; i < 1000; ++i) {
    std::vector<int>* b = h.take_free();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->empty());  // given back cleared
    b->assign({2 * i, 2 * i + 1});
    used.push_back(b);
    h.queue(b);
  }
  h.close();
  consumer.join();
  ASSERT_EQ(seen.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  // Only the three batches ever went round.
  std::sort(used.begin(), used.end());
  // Only three distinct addresses among a thousand uses: batches are reused, never allocated anew.
  EXPECT_EQ(std::unique(used.begin(), used.end()) - used.begin(), 3);
}

TEST(Handoff, StopEndsEveryWait) {
  Handoff<int> h(1);
  int* only = h.take_free();
  ASSERT_NE(only, nullptr);
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    EXPECT_EQ(h.take_free(), nullptr);  // waits: the only batch is out
    producer_done = true;
  });
  // stop may run before either thread starts waiting; both still return null, since each wait
  // checks stopped_ first.
  std::thread consumer([&] { EXPECT_EQ(h.take_queued(), nullptr); });  // waits: nothing queued, not closed
  h.stop();
  producer.join();
  consumer.join();
  EXPECT_TRUE(producer_done);
  EXPECT_TRUE(h.stopped());
}

}  // namespace
}  // namespace twk_core::util
