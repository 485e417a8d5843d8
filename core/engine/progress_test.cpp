/*
 * Tests the progress throttle against zero totals, short lists that send every call, a traced run
 * of a thousand, the message count of long lists, and done beyond total.
 */
#include "core/engine/progress.h"

#include <vector>

#include <gtest/gtest.h>

namespace twk_core::engine {
namespace {

// Feeds done from 1 to total through one throttle, as a run would, and returns the done values it
// let through.
std::vector<std::uint64_t> sent_calls(std::uint64_t total) {
  ProgressThrottle t;
  std::vector<std::uint64_t> sent;
  for (std::uint64_t done = 1; done <= total; ++done)
    if (t.should_send(done, total)) sent.push_back(done);
  return sent;
}

TEST(ProgressThrottle, ATotalOfZeroSendsNothing) {
  ProgressThrottle t;
  EXPECT_FALSE(t.should_send(0, 0));
  EXPECT_FALSE(t.should_send(5, 0));
  EXPECT_EQ(t.last_percent(), 0);
}

TEST(ProgressThrottle, EveryCallIsSentBelowSixHundred) {
  for (std::uint64_t total : {1u, 2u, 7u, 299u, 599u}) {
    EXPECT_EQ(sent_calls(total).size(), total) << total;
  }
}

// All rows share one throttle, so each row's percent is compared with the row before it; the
// skipped done values are never passed in.
TEST(ProgressThrottle, AThousandSendsOnTheStepOfThreeAndOnEachNewPercent) {
  ProgressThrottle t;
  struct Call {
    std::uint64_t done;
    bool sent;
    int percent_after;
  } calls[] = {
      {1, false, 0},  // 0.1 % rounds to 0, off the step
      {2, false, 0},
      {3, true, 0},   // on the step
      {5, true, 1},   // 0.5 % rounds half away from zero: 1
      {6, true, 1},   // on the step
      {7, false, 1},
      {9, true, 1},
      {14, false, 1},
      {15, true, 2},  // 1.5 % rounds to 2
      {995, true, 100},  // 99.5 % rounds to 100
      {996, true, 100},  // on the step
      {997, false, 100},
      {1000, true, 100},  // the last call is always sent
  };
  for (const auto& c : calls) {
    EXPECT_EQ(t.should_send(c.done, 1000), c.sent) << c.done;
    EXPECT_EQ(t.last_percent(), c.percent_after) << c.done;
  }
}

// Step hits, percent changes and the final call together are expected to fall between 250 and 599
// messages, and the final call is always among them.
TEST(ProgressThrottle, LongListsStayUnderSixHundredMessagesAndEndWithTheLast) {
  for (std::uint64_t total : {600u, 1000u, 12345u, 1000000u}) {
    const auto sent = sent_calls(total);
    EXPECT_LT(sent.size(), 600u) << total;
    EXPECT_GE(sent.size(), 250u) << total;
    EXPECT_EQ(sent.back(), total);
  }
}

// 1500 of 1000 is not equal to total; the cap turns 150 % into 100, which differs from the
// starting 0, so the call is sent.
TEST(ProgressThrottle, DoneBeyondTotalIsCappedAtOneHundred) {
  ProgressThrottle t;
  EXPECT_TRUE(t.should_send(1500, 1000));
  EXPECT_EQ(t.last_percent(), 100);
}

}  // namespace
}  // namespace twk_core::engine
