#include "core/engine/check_run.h"

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/engine/mailbox_plan.h"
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

// The run's strand turned by hand: `steps` handlers at a time, then the run is
// aborted from outside, as Cancel does from the interface thread. It is given
// its handle's abort flag, as the processing view starts it.
struct HandTurnedRun {
  HandTurnedRun(const std::vector<std::string>& list, bool mailbox_check) {
    // Each answer comes in a step of its own, as from a name server.
    resolver->delay_all(0ms);
    RunOptions options;
    if (mailbox_check) options.prober = prober;
    options.stop = handle.flag();
    (void)runtime::spawn_under(handle, validate_batch(list, resolver, std::move(options)));
  }

  // Runs at most `steps` handlers; gives how many ran.
  std::size_t turn(std::size_t steps) {
    std::size_t ran = 0;
    while (ran < steps && worker.poll_one() > 0) ++ran;
    return ran;
  }

  // Aborts the run and turns its worker to the end. Gives the lookups and
  // probe batches started when abort() returned. The worker is turned by this
  // thread alone, so whatever is queued on the run's strand (a lookup's answer,
  // a finished batch) is still waiting to run, ahead of the abort.
  std::pair<std::size_t, std::size_t> abort_and_finish() {
    handle.abort();
    const std::pair<std::size_t, std::size_t> at_abort{resolver->calls(), prober->batches().size()};
    worker.restart();
    worker.run();
    return at_abort;
  }

  boost::asio::io_context worker;
  runtime::Executor strand = runtime::make_strand(worker.get_executor());
  runtime::AbortHandle handle = runtime::AbortHandle::before_spawn(strand);
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create(mx("mx.d.com"));
  std::shared_ptr<FakeProber> prober = FakeProber::create();
};

std::vector<std::string> list_of_slices(std::size_t slices) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < slices * kPlanSlice + 100; ++i) {
    list.push_back(twk_test::text("u", i, "@d", i % 40, ".com"));
  }
  return list;
}

// The processor time the calling thread has used so far.
std::chrono::nanoseconds thread_time() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Before its first lookup the run sets up a long list of distinct domains
// (slots, groups, their keys) in short steps of its strand, so that an abort
// sent meanwhile reaches it before any lookup: none of the steps takes more
// than an eighth of the setup's processor time.
TEST(ValidateBatchAbort, TheRunSetsUpALongListInShortSteps) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < 64 * kPlanSlice; ++i) list.push_back(twk_test::text("u@d", i, ".com"));
  HandTurnedRun run(list, true);
  std::chrono::nanoseconds setup{0}, longest{0};
  std::size_t steps = 0;
  while (run.resolver->calls() == 0) {
    const auto before = thread_time();
    ASSERT_EQ(run.turn(1), 1u);
    const auto took = thread_time() - before;
    setup += took;
    longest = std::max(longest, took);
    ++steps;
  }
  EXPECT_LT(longest * 8, setup) << steps << " steps, longest " << longest.count() / 1000 << " us of "
                                << setup.count() / 1000 << " us";
  run.abort_and_finish();
}

// An abort that comes right behind the port-25 test's answer, while the run
// plans a list of several slices: nothing is looked up.
TEST(ValidateBatchAbort, AnAbortWhileALongListIsPlannedStartsNoLookup) {
  const auto list = list_of_slices(3);
  for (std::size_t steps = 0;; ++steps) {
    HandTurnedRun run(list, true);
    run.turn(steps);
    if (run.prober->port25_checks() == 1) {
      run.abort_and_finish();
      EXPECT_EQ(run.resolver->calls(), 0u) << steps << " steps";
      break;
    }
  }
}

// Aborted after every step of its worker, from the first to the last: once
// abort() has returned, nothing more is looked up and no probe batch starts,
// wherever the run was (planning, between lookups with answers queued on its
// strand, between batches; with and without the mailbox check).
TEST(ValidateBatchAbort, NothingStartsOnceAbortHasReturned) {
  const auto list = list_of_slices(2);
  for (const bool mailbox_check : {true, false}) {
    bool ran_to_the_end = false;
    for (std::size_t steps = 0; !ran_to_the_end; ++steps) {
      HandTurnedRun run(list, mailbox_check);
      const std::size_t ran = run.turn(steps);
      ran_to_the_end = ran < steps;
      const auto [lookups, batches] = run.abort_and_finish();
      const std::string at = (mailbox_check ? "mailbox check, " : "DNS only, ") + std::to_string(ran) + " steps";
      EXPECT_EQ(run.resolver->calls(), lookups) << at;
      EXPECT_EQ(run.prober->batches().size(), batches) << at;
    }
  }
}

}  // namespace
}  // namespace twk_core::engine
