#include "core/engine/check_run.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "tests/support/fake_prober.h"
#include "tests/support/fake_resolver.h"

namespace twk_core::engine {
namespace {

using namespace std::chrono_literals;
using resolver::MxLookup;
using resolver::MxLookupError;
using twk_test::FakeProber;
using twk_test::FakeResolver;
using twk_test::Gate;
using twk_test::eventually;
using twk_test::mx;

std::vector<std::string> addresses_of(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(twk_test::text("u@d", i, ".com"));
  return out;
}

TEST(ValidateBatch, WorkerCountZeroChecksTenAtATime) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create(mx("mx."));
  Gate gate;
  resolver->gate_all(gate);
  RunOptions options;
  options.worker_count = 0;
  auto h = runtime::spawn(rt.executor(), validate_batch(addresses_of(35), resolver, options));
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 10; }));
  std::this_thread::sleep_for(5ms);  // room for an eleventh check to show up
  EXPECT_EQ(gate.waiting(), 10u);
  gate.open();
  auto out = runtime::block_on(rt.executor(), h.join());
  EXPECT_EQ(out.valid.size(), 35u);
  EXPECT_EQ(resolver->peak_in_flight(), 10u);
}

TEST(ValidateBatch, WithoutAProberThereIsNoMailboxPart) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create(mx("mx."));
  auto out = runtime::block_on(rt.executor(), validate_batch({}, resolver, {}));
  EXPECT_EQ(out, RunOutcome{});
  EXPECT_FALSE(out.mailbox.has_value());
}

TEST(ValidateBatch, PortTwentyFiveBlockedRunsTheDnsPhaseAndCountsSkipped) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create(mx("mx."));
  auto prober = FakeProber::create();
  prober->port25_blocked(true);
  auto addresses = addresses_of(12);
  // 10 kept, 3 of them with a failed lookup; 2 invalid.
  for (int i : {0, 1, 2}) resolver->answer(twk_test::text("d", i, ".com"), MxLookup(MxLookupError::LookupFailed));
  resolver->answer("d3.com", MxLookup(MxLookupError::NoSuchDomain));
  addresses[4] = "broken";
  RunOptions options;
  options.prober = prober;
  std::vector<std::uint64_t> progress;
  options.progress = [&progress](std::uint64_t d, std::uint64_t) { progress.push_back(d); };
  auto out = runtime::block_on(rt.executor(), validate_batch(addresses, resolver, std::move(options)));
  EXPECT_EQ(prober->port25_checks(), 1u);
  EXPECT_TRUE(prober->batches().empty());
  EXPECT_EQ(out.valid.size(), 10u);
  EXPECT_EQ(out.dns_failed, 3u);
  ASSERT_TRUE(out.mailbox.has_value());
  EXPECT_EQ(*out.mailbox, (MailboxStats{0, 0, 0, 0, 7, true}));
  EXPECT_EQ(progress.size(), 12u);
}

TEST(ValidateBatch, AnEmptyListStillRunsThePreTest) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  auto prober = FakeProber::create();
  prober->port25_blocked(true);
  RunOptions options;
  options.prober = prober;
  auto out = runtime::block_on(rt.executor(), validate_batch({}, resolver, options));
  EXPECT_EQ(prober->port25_checks(), 1u);
  ASSERT_TRUE(out.mailbox.has_value());
  EXPECT_EQ(*out.mailbox, (MailboxStats{0, 0, 0, 0, 0, true}));
  EXPECT_EQ(out.total, 0u);
}

}  // namespace
}  // namespace twk_core::engine
