/*
 * Runs mailbox_phase end to end against a fake resolver and a fake prober on a three-thread
 * runtime. The fixture answers a fixed set of domains. Each test then scripts the prober's per-job
 * answers, gates its jobs or changes its port 25 reachability. It checks the tallied RunOutcome,
 * the mailbox counts, the progress calls and what the fakes record about lookups, batches and
 * concurrency. The empty-list and abort tests go through validate_batch instead of calling the
 * phase directly.
 */
#include "core/engine/mailbox_phase.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/check_run.h"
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
using smtp::DomainJob;
using smtp::DomainProbeResult;
using smtp::ProbeLimits;
using twk_test::FakeProber;
using twk_test::FakeResolver;
using twk_test::Gate;
using twk_test::mx;

class MailboxPhaseTest : public ::testing::Test {
 protected:
  // Both "ok.com" and "Ok.com" get an answer because lookups are made per spelling. fail.com's
  // lookup failure keeps its address valid but marks it DNS-failed, while gone.com's missing
  // domain makes its address invalid, as the first test's expectations show.
  MailboxPhaseTest() {
    resolver->answer("ok.com", mx("mx.ok.com."));
    resolver->answer("Ok.com", mx("mx.ok.com."));
    resolver->answer("flaky.com", mx("mx.flaky.net."));
    resolver->answer("down1.com", mx("mx.down1.com."));
    resolver->answer("down2.com", mx("mx.down2.org."));
    resolver->answer("fail.com", MxLookup(MxLookupError::LookupFailed));
    resolver->answer("gone.com", MxLookup(MxLookupError::NoSuchDomain));
    prober->limits(ProbeLimits{20ms, 3, 5ms});
  }

  // Each call builds a new MxCache over the shared resolver, so one run's lookups are not cached
  // into the next. The lock guards `calls`, since the progress callback runs on the runtime's
  // worker threads.
  RunOutcome run(std::vector<std::string> addresses, std::size_t n = 4) {
    auto progress = [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard lock(mutex);
      calls.emplace_back(done, total);
    };
    return runtime::block_on(rt.executor(), mailbox_phase(std::move(addresses), cache::MxCache::create(resolver),
                                                          n, progress, prober));
  }

  runtime::Runtime rt{3};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create();
  std::shared_ptr<FakeProber> prober = FakeProber::create();
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

TEST_F(MailboxPhaseTest, ProbesRetriesAndTalliesEndToEnd) {
  // ok.com answers per address; c@ok.com is unanswered (6) the first time.
  // flaky.com fails temporarily once, then answers. down1/down2 cannot connect.
  std::map<std::string, int> asked;
  // `asked` counts probes per address and, under the key "flaky", per flaky.com job. It is
  // captured by reference, which holds because run() blocks until the phase ends.
  prober->script([&asked](const DomainJob& job, std::size_t) {
    DomainProbeResult r;
    r.session_opened = true;
    // flaky.com's first job fails temporarily for every address with no session opened; its second
    // job falls through to the per-address answers below.
    if (job.domain == "flaky.com" && asked["flaky"]++ == 0) {
      r.severity = 1;
      r.session_opened = false;
      r.statuses.assign(job.addresses.size(), MailboxStatus::TempFailure);
      return r;
    }
    // Domains starting with "down" never open a session and list every MX host as failed.
    if (job.domain.rfind("down", 0) == 0) {
      r.session_opened = false;
      r.failed_hosts = job.mx_hosts;
      r.statuses.assign(job.addresses.size(), MailboxStatus::NoMailHost);
      return r;
    }
    for (const auto& a : job.addresses) {
      const int k = asked[a]++;
      if (a == "a@ok.com" || a == "u@flaky.com") r.statuses.push_back(MailboxStatus::Accepted);
      else if (a == "b@ok.com") r.statuses.push_back(MailboxStatus::NoSuchMailbox);
      else if (a == "c@ok.com") r.statuses.push_back(k == 0 ? MailboxStatus::TempFailure : MailboxStatus::CatchAll);
      else r.statuses.push_back(MailboxStatus::Inconclusive);
    }
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  auto out = run({"a@ok.com", "bad", "b@ok.com", "x@fail.com", "c@ok.com", "y@gone.com", "u@flaky.com",
                  "d@down1.com", "e@down2.com", " A@Ok.com "});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 20ms);  // the second attempt waited for its delay
  EXPECT_EQ(asked["c@ok.com"], 2);
  EXPECT_EQ(asked["flaky"], 2);
  EXPECT_EQ(out.valid, (std::vector<std::string>{"a@ok.com", "x@fail.com", "c@ok.com", "u@flaky.com",
                                                 "d@down1.com", "e@down2.com", "A@Ok.com"}));
  EXPECT_EQ(out.invalid, (std::vector<EmailResult>{
                             {"bad", std::string(reason::kInvalidFormat), false},
                             {"b@ok.com", std::string(reason::kMailboxDoesNotExist), false},
                             {"y@gone.com", std::string(reason::kDomainDoesNotExist), false}}));
  EXPECT_EQ(out.total, 10u);
  EXPECT_EQ(out.dns_failed, 1u);
  ASSERT_TRUE(out.mailbox.has_value());
  // confirmed: a, u, A (the duplicate spelling shares a's answer); catch-all: c;
  // rejected: b; inconclusive: d, e; blocked: sessions were opened.
  EXPECT_EQ(*out.mailbox, (MailboxStats{3, 1, 1, 2, 0, false}));
  // Progress once per address, filled from 1 to total.
  ASSERT_EQ(calls.size(), 10u);
  // set_result fills each slot once, so the done count goes 1, 2, …, 10.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].first, i + 1);
  // ok.com and Ok.com share one work group and their lookups are per spelling.
  EXPECT_EQ(resolver->calls_for("ok.com"), 1u);
  EXPECT_EQ(resolver->calls_for("Ok.com"), 1u);
}

TEST_F(MailboxPhaseTest, NoSessionAndTwoFailedProvidersJudgePortTwentyFiveBlocked) {
  // No session is ever opened and every job fails all hosts. down1.com and down2.com use different
  // exchangers, so two providers fail.
  prober->session_opened(false);
  prober->script([](const DomainJob& job, std::size_t) {
    DomainProbeResult r;
    r.failed_hosts = job.mx_hosts;
    r.statuses.assign(job.addresses.size(), MailboxStatus::NoMailHost);
    return r;
  });
  auto out = run({"d@down1.com", "e@down2.com"});
  ASSERT_TRUE(out.mailbox.has_value());
  EXPECT_EQ(*out.mailbox, (MailboxStats{0, 0, 0, 2, 0, true}));
  // The same failures with port 25 reachable no longer count as blocked.
  prober->port25_reachable(true);
  out = run({"d@down1.com", "e@down2.com"});
  EXPECT_FALSE(out.mailbox->port25_blocked);
}

TEST_F(MailboxPhaseTest, FiveFailedProvidersWithoutASessionSkipTheRest) {
  // Six domains, each on a provider of its own; one batch at a time, so the
  // sixth comes up only after five providers have failed.
  std::vector<std::string> addresses;
  for (int i = 0; i < 6; ++i) {
    const std::string d = twk_test::text("p", i, ".com");
    resolver->answer(d, mx(twk_test::text("mx.", d, ".")));
    addresses.push_back(twk_test::text("u@", d));
  }
  prober->script([](const DomainJob& job, std::size_t) {
    DomainProbeResult r;
    r.failed_hosts = job.mx_hosts;
    r.statuses.assign(job.addresses.size(), MailboxStatus::NoMailHost);
    return r;
  });
  // With n = 1 only one batch runs at a time, so failures pile up before the sixth domain is
  // scheduled.
  auto out = run(addresses, 1);
  EXPECT_EQ(prober->batches().size(), 5u);
  EXPECT_EQ(out.valid, addresses);  // skipped addresses stay in the list
  ASSERT_TRUE(out.mailbox.has_value());
  // Five inconclusive results, and the skipped sixth address in the fifth count.
  EXPECT_EQ(*out.mailbox, (MailboxStats{0, 0, 0, 5, 1, true}));
  // Port 25 reached once in the run: nothing is skipped.
  prober->port25_reachable(true);
  out = run(addresses, 1);
  // The fake's batch record is not reset between runs: 5 from the first run plus 6 now gives 11.
  EXPECT_EQ(prober->batches().size(), 11u);
  EXPECT_EQ(*out.mailbox, (MailboxStats{0, 0, 0, 6, 0, false}));
}

// Twelve distinct exchangers give twelve work groups, so only the worker count n = 3 bounds how
// many batches run at once.
TEST_F(MailboxPhaseTest, AtMostNBatchesAreInFlight) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 12; ++i) {
    const std::string d = twk_test::text("d", i, ".com");
    resolver->answer(d, mx(twk_test::text("mx.", d, ".")));  // twelve mail hosts, twelve groups
    addresses.push_back(twk_test::text("u@", d));
  }
  Gate gate;
  prober->gate_jobs(gate);
  auto h = runtime::spawn(rt.executor(), mailbox_phase(addresses, cache::MxCache::create(resolver), 3, {}, prober));
  // Waits until three jobs are held at the gate; the phase must not start a fourth while they are
  // held.
  ASSERT_TRUE(twk_test::eventually([&] { return gate.waiting() == 3; }));
  std::this_thread::sleep_for(5ms);  // room for a fourth batch to show up
  EXPECT_EQ(gate.waiting(), 3u);
  gate.open();
  auto out = runtime::block_on(rt.executor(), h.join());
  // A peak of 3 after the gate opens shows the bound held for all twelve batches, not just the
  // first three.
  EXPECT_EQ(prober->peak_in_flight(), 3u);
  EXPECT_EQ(prober->batches().size(), 12u);
  EXPECT_EQ(out.mailbox->confirmed, 12u);
}

TEST_F(MailboxPhaseTest, WithOneWorkerDomainGroupsAreCheckedOneAfterAnother) {
  for (const char* d : {"x.com", "y.com", "z.com", "X.com"}) {
    resolver->answer(d, mx(twk_test::text("mx.", d, ".")));
  }
  // The 2ms delay keeps each lookup in flight long enough that any overlap would raise
  // peak_in_flight above 1.
  resolver->delay_all(2ms);
  // Groups are keyed "x.com" (a, c, e), "y.com" and "z.com". The x group checks its addresses in
  // order, asking x.com and then X.com, before y.com and z.com are started.
  auto out = run({"a@x.com", "b@y.com", "c@X.com", "d@z.com", "e@x.com"}, 1);
  // Group order is first appearance; inside a group the checks run in order,
  // each spelling with its own lookup; no two lookups overlap.
  EXPECT_EQ(resolver->asked(), (std::vector<std::string>{"x.com", "X.com", "y.com", "z.com"}));
  EXPECT_EQ(resolver->peak_in_flight(), 1u);
  EXPECT_EQ(out.mailbox->confirmed, 5u);
}

TEST_F(MailboxPhaseTest, AnEmptyListWithPortTwentyFiveOpenHasFiveZeros) {
  RunOptions options;
  options.prober = prober;
  // Even an empty list has port 25 checked once. Its stats equal a default-constructed
  // MailboxStats and its total is zero.
  auto out = runtime::block_on(rt.executor(), validate_batch({}, resolver, options));
  EXPECT_EQ(prober->port25_checks(), 1u);
  ASSERT_TRUE(out.mailbox.has_value());
  EXPECT_EQ(*out.mailbox, MailboxStats{});
  EXPECT_EQ(out.total, 0u);
}

TEST_F(MailboxPhaseTest, AbortCancelsTheProbeTasks) {
  Gate never;
  // The gate is never opened, so every probe job stays pending until cancelled.
  prober->gate_jobs(never);
  RunOptions options;
  options.prober = prober;
  auto h = runtime::spawn(rt.executor(), validate_batch({"a@ok.com", "u@flaky.com"}, resolver, options));
  // ok.com and flaky.com have different primary exchangers, so they are two batches held at once.
  ASSERT_TRUE(twk_test::eventually([&] { return never.waiting() == 2; }));
  h.abort();
  EXPECT_THROW(runtime::block_on(rt.executor(), h.join()), runtime::TaskAborted);
  // Both jobs are seen cancelled and none remain in flight, so the abort reached the running probe
  // tasks.
  EXPECT_TRUE(twk_test::eventually([&] { return prober->cancelled() == 2 && prober->in_flight() == 0; }));
}

}  // namespace
}  // namespace twk_core::engine
