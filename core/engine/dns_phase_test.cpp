/*
 * Tests the DNS phase through its public task alone: a fixture runs it to the end on a
 * three-thread runtime and records every progress call, while the other tests spawn it themselves
 * to hold lookups at a gate or abort it. The fake resolver answers any domain with one MX record
 * unless a test sets another answer, a delay or a gate. Each run gets a fresh cache over the
 * fixture's resolver, so its call counts show how many lookups the phase itself started.
 */
#include "core/engine/dns_phase.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "tests/support/fake_resolver.h"

namespace twk_core::engine {
namespace {

using namespace std::chrono_literals;
using resolver::MxLookup;
using resolver::MxLookupError;
using twk_test::FakeResolver;
using twk_test::Gate;
using twk_test::eventually;
using twk_test::mx;

// What one finished run left: its outcome and each progress call as a (done, total) pair, in call
// order.
struct PhaseRun {
  RunOutcome outcome;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

class DnsPhaseTest : public ::testing::Test {
 protected:
  PhaseRun run(std::vector<std::string> addresses, std::size_t n) {
    PhaseRun r;
    // Held by a shared pointer so every copy of the callback that the phase makes appends to the
    // same list.
    auto calls = std::make_shared<std::vector<std::pair<std::uint64_t, std::uint64_t>>>();
    ProgressFn progress = [calls](std::uint64_t d, std::uint64_t t) { calls->emplace_back(d, t); };
    r.outcome = runtime::block_on(rt.executor(),
                                  dns_phase(std::move(addresses), cache::MxCache::create(resolver), n, progress));
    r.calls = *calls;
    return r;
  }
  runtime::Runtime rt{3};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create(mx("mx.example."));
};

TEST_F(DnsPhaseTest, AnEmptyListStartsNothing) {
  auto r = run({}, 4);
  EXPECT_EQ(r.outcome, RunOutcome{});
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(resolver->calls(), 0u);
}

TEST_F(DnsPhaseTest, SplitsIntoValidAndInvalidWithDnsFailuresCounted) {
  resolver->answer("fail.com", MxLookup(MxLookupError::LookupFailed));
  resolver->answer("nomx.com", MxLookup(std::vector<resolver::MxRecord>{}));
  auto r = run({"a@ok.com", "b@fail.com", "c@nomx.com", "bad", " a@ok.com"}, 2);
  // Kept addresses appear in input order, cut to their email; a failed lookup keeps its address
  // and counts in dns_failed.
  EXPECT_EQ(r.outcome.valid, (std::vector<std::string>{"a@ok.com", "b@fail.com", "a@ok.com"}));
  EXPECT_EQ(r.outcome.invalid,
            (std::vector<EmailResult>{{"c@nomx.com", std::string(reason::kNoMxRecords), false},
                                      {"bad", std::string(reason::kInvalidFormat), false}}));
  EXPECT_EQ(r.outcome.total, 5u);
  EXPECT_EQ(r.outcome.dns_failed, 1u);
  EXPECT_FALSE(r.outcome.mailbox.has_value());
  // The duplicate went through its own check; the cache served its domain.
  EXPECT_EQ(resolver->calls_for("ok.com"), 1u);
  // The callback saw done run from 1 to total without gaps.
  ASSERT_EQ(r.calls.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.calls[i], (std::pair<std::uint64_t, std::uint64_t>(i + 1, 5))) << i;
}

TEST_F(DnsPhaseTest, ChecksFinishingOutOfOrderEndInInputOrder) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 6; ++i) {
    const std::string d = twk_test::text("d", i, ".com");
    // Delays of 30, 25, 20, 15, 10 and 5 ms, so d5 finishes first and d0 last.
    resolver->delay(d, std::chrono::milliseconds(5 * (6 - i)));
    addresses.push_back(twk_test::text("u@", d));
  }
  resolver->answer("d2.com", MxLookup(MxLookupError::NoSuchDomain));
  auto r = run(addresses, 6);
  EXPECT_EQ(r.outcome.valid,
            (std::vector<std::string>{"u@d0.com", "u@d1.com", "u@d3.com", "u@d4.com", "u@d5.com"}));
  ASSERT_EQ(r.outcome.invalid.size(), 1u);
  EXPECT_EQ(r.outcome.invalid[0].reason, reason::kDomainDoesNotExist);
  // The fastest (last) address was asked last but finished first.
  EXPECT_EQ(resolver->asked().front(), "d0.com");
}

TEST_F(DnsPhaseTest, AtMostNChecksAreInFlight) {
  struct Case {
    std::size_t n;
    std::size_t addresses;
    std::size_t peak;
  } cases[] = {{1, 5, 1}, {3, 12, 3}, {20, 7, 7}};
  for (const auto& c : cases) {
    // A resolver of its own for each case, so its peak and its list of asked domains start from
    // zero.
    auto res = FakeResolver::create(mx("mx."));
    Gate gate;
    res->gate_all(gate);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < c.addresses; ++i) addresses.push_back(twk_test::text("u@d", i, ".com"));
    auto h = runtime::spawn(rt.executor(), dns_phase(addresses, cache::MxCache::create(res), c.n, {}));
    ASSERT_TRUE(eventually([&] { return gate.waiting() == c.peak; })) << c.n;
    std::this_thread::sleep_for(5ms);  // room for a check beyond the limit to show up
    EXPECT_EQ(gate.waiting(), c.peak) << c.n;
    gate.open();
    EXPECT_EQ(runtime::block_on(rt.executor(), h.join()).total, c.addresses);
    EXPECT_EQ(res->peak_in_flight(), c.peak) << c.n;
    if (c.n == 1) {
      // One after the other, in input order.
      std::vector<std::string> want;
      for (std::size_t i = 0; i < c.addresses; ++i) want.push_back(twk_test::text("d", i, ".com"));
      EXPECT_EQ(res->asked(), want);
    }
  }
}

TEST_F(DnsPhaseTest, AbortStopsTheLookupsInFlight) {
  Gate never;
  resolver->gate_all(never);
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back(twk_test::text("u@d", i, ".com"));
  auto h = runtime::spawn(rt.executor(), dns_phase(addresses, cache::MxCache::create(resolver), 4, {}));
  // Four lookups wait at a gate that never opens; after the abort each one must be cancelled and
  // no fifth may start.
  ASSERT_TRUE(eventually([&] { return never.waiting() == 4; }));
  h.abort();
  EXPECT_THROW(runtime::block_on(rt.executor(), h.join()), runtime::TaskAborted);
  EXPECT_TRUE(eventually([&] { return resolver->cancelled() == 4; }));
  EXPECT_EQ(resolver->calls(), 4u);
}

TEST_F(DnsPhaseTest, AnAbortStopsALongRunOfCachedAnswers) {
  Gate first;
  resolver->gate("slow.com", first);
  std::vector<std::string> addresses = {"a@slow.com"};
  // One slow address, then 200000 with the same domain. With n at 1, ok.com is looked up only
  // after slow.com ends; every later ok.com address is then settled from the phase's table, 256 at
  // a time between yields.
  addresses.resize(200001, "u@ok.com");
  auto abort = std::make_shared<runtime::AbortHandle>();
  auto calls = std::make_shared<std::atomic<std::uint64_t>>(0);
  ProgressFn progress = [abort, calls](std::uint64_t done, std::uint64_t) {
    ++*calls;
    if (done == 1000) abort->abort();
  };
  auto h = runtime::spawn(rt.executor(), dns_phase(addresses, cache::MxCache::create(resolver), 1, progress));
  *abort = h.abort_handle();
  ASSERT_TRUE(eventually([&] { return first.waiting() == 1; }));
  first.open();
  EXPECT_THROW(runtime::block_on(rt.executor(), h.join()), runtime::TaskAborted);
  // Every address of ok.com after the first is settled from the cache without
  // a wait; the phase still noticed the abort long before the end.
  EXPECT_LT(calls->load(), 20000u);
  // Only slow.com and ok.com were ever asked for.
  EXPECT_EQ(resolver->calls(), 2u);
}

}  // namespace
}  // namespace twk_core::engine
