/*
 * Exercises the scheduling decisions directly with a FakeProber, passing explicit instants instead
 * of running timers. A Fixture builds a scheduler with a 30s requeue delay and groups of numbered
 * addresses, starts batches with schedule_mailbox_work, and feeds back results from result_of,
 * which runs build_jobs and copies one answer to every job. The tests then check batch sizes, slot
 * statuses, each group's limit, back-off and give-up state, parked second attempts, the early stop
 * and the provider key. Wherever a group must be considered again, the test calls mark_group_ready
 * itself, as a fired timer would.
 */
#include "core/engine/mailbox_schedule.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_prober.h"

namespace twk_core::engine {
namespace {

using namespace std::chrono_literals;
using smtp::DomainProbeResult;
using smtp::ProbeLimits;
using twk_test::FakeProber;

// The starting instant for every test; later instants are this plus a few seconds.
const Instant t0 = Instant{} + 1000s;

// A scheduler with `total` slots and one work group holding `items` items of
// `size` addresses each (indices from 0, in order).
struct Fixture {
  std::shared_ptr<FakeProber> prober = FakeProber::create();
  MailboxScheduler s;

  // n is the global running limit and total the slot count; only requeue_delay is set, so the
  // other limits are ProbeLimits defaults, which the back-off test shows as a 3s back-off and a
  // per-host limit of 3.
  Fixture(std::size_t n, std::size_t total) {
    ProbeLimits limits;
    limits.requeue_delay = 30s;
    prober->limits(limits);
    s = MailboxScheduler::create(total, n, {}, prober);
  }

  // Each group gets a distinct host key (host plus its index) and the domain 'd<g>.com'; entry
  // indices continue from first_index, and the group is marked ready.
  std::size_t add_group(std::size_t items, std::size_t size, std::size_t first_index, std::string host = "mx.") {
    const std::size_t g = s.groups.size();
    s.groups.emplace_back();
    s.host_groups.emplace(host + std::to_string(g), g);
    std::size_t index = first_index;
    for (std::size_t k = 0; k < items; ++k) {
      WorkItem item{twk_test::text("d", g, ".com"), {host}, {}, false};
      for (std::size_t a = 0; a < size; ++a, ++index)
        item.entries.push_back({index, {twk_test::text("u", index, "@d.com"), "", true}});
      s.groups[g].items.push_back(std::move(item));
    }
    mark_group_ready(s, g);
    return g;
  }

  // The probe result of a started batch, every job answered by `answer`.
  ProbeBatchResult result_of(ProbeBatch b, DomainProbeResult answer) {
    auto [jobs, positions] = build_jobs(b.items);
    std::vector<DomainProbeResult> results;
    for (const auto& j : jobs) {
      DomainProbeResult r = answer;
      // A single status is copied to every address of the job; a list of any other length is kept
      // as given, so a test can answer short.
      if (r.statuses.size() == 1) r.statuses.assign(j.addresses.size(), r.statuses[0]);
      results.push_back(r);
    }
    return ProbeBatchResult{std::move(b.items), std::move(positions), std::move(results), b.group, b.serial};
  }
};

// One status for every address, plus the session flag and severity that drive the limit and the
// back-off.
DomainProbeResult answer(MailboxStatus st, bool opened = true, std::uint8_t severity = 0) {
  DomainProbeResult r;
  r.statuses = {st};
  r.session_opened = opened;
  r.severity = severity;
  return r;
}

// The number of items in each started batch, in start order.
std::vector<std::size_t> sizes(const std::vector<ProbeBatch>& batches) {
  std::vector<std::size_t> out;
  for (const auto& b : batches) out.push_back(b.items.size());
  return out;
}

// With limit 1, per is 10 items, but at 20 addresses each a fourth item would make 80 > 60, so
// three items start and seven stay queued.
TEST(ScheduleMailboxWork, TheSixtyAddressCapStopsABatchOfTwentyAddressItemsAtThree) {
  Fixture f(10, 200);
  f.add_group(10, 20, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  EXPECT_EQ(sizes(started), (std::vector<std::size_t>{3}));
  EXPECT_EQ(f.s.groups[0].items.size(), 7u);
  EXPECT_EQ(f.s.groups[0].in_flight, 1u);
  EXPECT_EQ(f.s.running, 1u);
  EXPECT_TRUE(f.s.ready_queue.empty());  // limit 1 reached: waits for the result
}

// Limit 3: free 3 gives ceiling(30/3) = 10, then free 2 over 20 and free 1 over 10 both give 10,
// and the group is requeued between batches.
TEST(ScheduleMailboxWork, ThirtySmallItemsWithLimitThreeGiveThreeBatchesOfTen) {
  Fixture f(10, 30);
  const auto g = f.add_group(30, 1, 0);
  f.s.groups[g].limit = 3;
  auto started = schedule_mailbox_work(f.s, t0);
  EXPECT_EQ(sizes(started), (std::vector<std::size_t>{10, 10, 10}));
  EXPECT_EQ(f.s.running, 3u);
}

// For 40 items with limit 3: 14, then ceiling(26/2) = 13, then 13; for 20 items with limit 2: 10,
// then ceiling(10/1) = 10.
TEST(ScheduleMailboxWork, BatchSizeIsClampedToEightToSixteenItems) {
  struct Case {
    std::size_t items;
    std::size_t limit;
    std::vector<std::size_t> batches;
  } cases[] = {
      {3, 1, {3}},          // fewer than 8 queued: all of them
      {40, 1, {16}},        // per 40 clamped to 16
      {40, 3, {14, 13, 13}},
      {20, 2, {10, 10}},
  };
  for (const auto& c : cases) {
    Fixture f(10, 100);
    const auto g = f.add_group(c.items, 1, 0);
    f.s.groups[g].limit = c.limit;
    EXPECT_EQ(sizes(schedule_mailbox_work(f.s, t0)), c.batches) << c.items << "/" << c.limit;
  }
}

// With max_running 1, group 0 starts both its items, group 1 meets the full limit and goes back to
// the front, and group 2 is never reached.
TEST(ScheduleMailboxWork, AFullGlobalLimitPutsTheGroupBackInFront) {
  Fixture f(1, 10);
  f.add_group(2, 1, 0);
  f.add_group(2, 1, 2);
  const auto g2 = f.add_group(2, 1, 4);
  f.s.groups[g2].retry_at = t0 + 1s;  // not startable yet
  auto started = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].group, 0u);
  EXPECT_EQ(f.s.ready_queue, (std::deque<std::size_t>{1, 2}));
  EXPECT_TRUE(f.s.groups[1].is_ready);
  // The batch's result frees the slot: group 1 keeps its turn.
  auto wakes = apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::Accepted)), t0);
  // Severity 0 with a session sets no timer, and group 0 is queued behind 1 and 2.
  EXPECT_TRUE(wakes.empty());
  started = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].group, 1u);
}

// One item of six addresses answered with five statuses: the sixth has no status and ends
// Inconclusive; NoSuchMailbox, Disabled and MailboxFull mark the address invalid with their
// reasons, while CatchAll stays valid.
TEST(ApplyProbeResults, StatusesFillSlotsWithTheirLabels) {
  Fixture f(4, 6);
  f.add_group(1, 6, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(started.size(), 1u);
  auto r = f.result_of(std::move(started[0]), DomainProbeResult{});
  r.results[0].statuses = {MailboxStatus::Accepted, MailboxStatus::NoSuchMailbox, MailboxStatus::Disabled,
                           MailboxStatus::MailboxFull, MailboxStatus::CatchAll};  // one short
  apply_probe_results(f.s, std::move(r), t0);
  EXPECT_EQ(f.s.filled, 6u);
  EXPECT_EQ(f.s.slots[0]->result, (EmailResult{"u0@d.com", "", true}));
  EXPECT_EQ(f.s.slots[1]->result, (EmailResult{"u1@d.com", std::string(reason::kMailboxDoesNotExist), false}));
  EXPECT_EQ(f.s.slots[2]->result.reason, reason::kMailboxDisabled);
  EXPECT_EQ(f.s.slots[3]->result.reason, reason::kMailboxFull);
  EXPECT_EQ(f.s.slots[4]->status, MailboxStatus::CatchAll);
  EXPECT_TRUE(f.s.slots[4]->result.valid);
  EXPECT_EQ(f.s.slots[5]->status, MailboxStatus::Inconclusive);  // no status for it
  EXPECT_EQ(f.s.running, 0u);
  EXPECT_EQ(f.s.groups[0].in_flight, 0u);
}

// Two items of two addresses start as one batch; the second item has no result, so both of its
// entries end Inconclusive.
TEST(ApplyProbeResults, MissingResultsGiveInconclusive) {
  Fixture f(4, 4);
  f.add_group(2, 2, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  auto r = f.result_of(std::move(started[0]), answer(MailboxStatus::Accepted));
  r.results.resize(1);  // one result for two items
  apply_probe_results(f.s, std::move(r), t0);
  EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::Accepted);
  EXPECT_EQ(f.s.slots[2]->status, MailboxStatus::Inconclusive);
  EXPECT_EQ(f.s.slots[3]->status, MailboxStatus::Inconclusive);
}

// build_jobs folds ASCII case and keeps the first spelling, and both case variants receive the
// status of the address they share.
TEST(ApplyProbeResults, EmailsDifferingOnlyInCaseShareOneJobAddress) {
  WorkItem item{"d.com", {"mx."}, {{0, {"A@d.com", "", true}}, {1, {"a@D.COM", "", true}}, {2, {"b@d.com", "", true}}}, false};
  auto [jobs, positions] = build_jobs({item});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].addresses, (std::vector<std::string>{"A@d.com", "b@d.com"}));
  EXPECT_EQ(positions[0], (std::vector<std::size_t>{0, 0, 1}));
  EXPECT_FALSE(jobs[0].requeued);
  Fixture f(4, 3);
  f.s.groups.emplace_back();
  f.s.groups[0].items.push_back(item);
  mark_group_ready(f.s, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  DomainProbeResult r;
  r.statuses = {MailboxStatus::NoSuchMailbox, MailboxStatus::Accepted};
  auto batch = f.result_of(std::move(started[0]), r);
  apply_probe_results(f.s, std::move(batch), t0);
  EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::NoSuchMailbox);
  EXPECT_EQ(f.s.slots[1]->status, MailboxStatus::NoSuchMailbox);
  EXPECT_EQ(f.s.slots[2]->status, MailboxStatus::Accepted);
}

// Each batch is three items of 20 under limit 1. The first severity-1 result counts a failure and
// sets a retry 3s later, so at 2s the group is held; the second, started after the mark, doubles
// the wait to 6s; a session with severity 0 clears the count and raises the limit to the default
// 3.
TEST(ApplyProbeResults, BackOffThreeThenSixSecondsAndSuccessRaisesTheLimit) {
  Fixture f(10, 200);
  f.add_group(9, 20, 0);  // three items (60 addresses) per batch
  // Starts exactly one batch at now and returns it.
  auto batch = [&](Instant now) {
    auto started = schedule_mailbox_work(f.s, now);
    EXPECT_EQ(started.size(), 1u);
    return std::move(started.front());
  };
  auto wakes = apply_probe_results(f.s, f.result_of(batch(t0), answer(MailboxStatus::Accepted, false, 1)), t0);
  EXPECT_EQ(wakes, (std::vector<WakeAt>{{t0 + 3s, 0}}));
  EXPECT_EQ(f.s.groups[0].temp_failures, 1u);
  // Held back until the back-off has passed.
  EXPECT_TRUE(schedule_mailbox_work(f.s, t0 + 2s).empty());
  mark_group_ready(f.s, 0);  // the timer fires
  const Instant t1 = t0 + 3s;
  wakes = apply_probe_results(f.s, f.result_of(batch(t1), answer(MailboxStatus::Accepted, false, 1)), t1);
  EXPECT_EQ(wakes, (std::vector<WakeAt>{{t1 + 6s, 0}}));
  mark_group_ready(f.s, 0);
  const Instant t2 = t1 + 6s;
  wakes = apply_probe_results(f.s, f.result_of(batch(t2), answer(MailboxStatus::Accepted, true, 0)), t2);
  EXPECT_TRUE(wakes.empty());
  EXPECT_EQ(f.s.groups[0].temp_failures, 0u);
  EXPECT_EQ(f.s.groups[0].limit, 3u);
  EXPECT_EQ(f.s.sessions_opened, 3u);  // one per job of the batch
}

// Neither a failure nor a session: the limit stays at its initial 1 and no session is counted.
TEST(ApplyProbeResults, SeverityZeroWithoutASessionChangesNothing) {
  Fixture f(10, 10);
  f.add_group(3, 1, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::NoMailHost, false, 0)), t0);
  EXPECT_EQ(f.s.groups[0].limit, 1u);
  EXPECT_EQ(f.s.sessions_opened, 0u);
}

// Variant 0 counts three severity-1 failures 10s apart, each past its back-off; variant 1 gives up
// on a single severity 2. The next pass closes the remaining addresses as Inconclusive, since a
// given-up group's work is never Skipped.
TEST(ApplyProbeResults, TheThirdTemporaryFailureOrASeverityTwoGivesTheGroupUp) {
  for (int variant = 0; variant < 2; ++variant) {
    Fixture f(10, 240);
    f.add_group(12, 20, 0);  // three items per batch
    int rounds = variant == 0 ? 3 : 1;
    Instant now = t0;
    for (int k = 0; k < rounds; ++k) {
      auto started = schedule_mailbox_work(f.s, now);
      ASSERT_EQ(started.size(), 1u) << k;
      apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::Accepted, false, variant == 0 ? 1 : 2)), now);
      now += 10s;
      mark_group_ready(f.s, 0);
    }
    EXPECT_TRUE(f.s.groups[0].gave_up);
    // The batches' own statuses stand; the rest is closed with 5 at the next call.
    EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::Accepted);
    EXPECT_TRUE(schedule_mailbox_work(f.s, now).empty());
    EXPECT_EQ(f.s.filled, 240u);
    EXPECT_EQ(f.s.slots[239]->status, MailboxStatus::Inconclusive);
  }
}

// A rate limit answers every batch in flight at once: those batches are one
// failure, and only batches started after it count again.
TEST(ApplyProbeResults, BatchesInFlightTogetherCountAsOneFailure) {
  // Limit 3 with 40 items of 10: per is 14, but the 60-address cap gives six items per batch, and
  // three batches start with serials 0 to 2.
  Fixture f(10, 400);
  f.add_group(40, 10, 0);  // six items (60 addresses) per batch
  f.s.groups[0].limit = 3;
  auto together = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(together.size(), 3u);
  std::vector<WakeAt> wakes;
  for (auto& b : together) {
    for (const auto& w : apply_probe_results(f.s, f.result_of(std::move(b), answer(MailboxStatus::Accepted, true, 1)), t0))
      wakes.push_back(w);
  }
  EXPECT_EQ(f.s.groups[0].temp_failures, 1u);
  EXPECT_FALSE(f.s.groups[0].gave_up);
  // Only the first result counted, so only one wake comes back.
  EXPECT_EQ(wakes, (std::vector<WakeAt>{{t0 + 3s, 0}}));
  EXPECT_EQ(f.s.slots[179]->status, MailboxStatus::Accepted);  // their statuses stand
  // Batches started after the failure count: a limit that outlasts the
  // back-offs still ends the group at the third.
  Instant now = t0 + 3s;
  // The limit is 1 now, so one batch starts per pass; each has a serial at or past the moved mark,
  // so it counts: the second failure waits 6s and the third gives up.
  for (std::uint32_t failures = 2; failures <= 3; ++failures) {
    mark_group_ready(f.s, 0);
    auto later = schedule_mailbox_work(f.s, now);
    ASSERT_EQ(later.size(), 1u);
    apply_probe_results(f.s, f.result_of(std::move(later[0]), answer(MailboxStatus::Accepted, true, 1)), now);
    EXPECT_EQ(f.s.groups[0].temp_failures, failures);
    now += 6s;
  }
  EXPECT_TRUE(f.s.groups[0].gave_up);
}

// Address 0 answers TempFailure on its first attempt and is parked for 30s, while address 1 is
// final; group 1's batch is never answered.
TEST(ApplyProbeResults, TempFailuresAreAskedOnceMoreAfterTheDnsStreamAndTheDelay) {
  Fixture f(10, 4);
  f.add_group(1, 2, 0);
  f.add_group(1, 2, 2);
  auto started = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(started.size(), 2u);
  DomainProbeResult mixed;
  mixed.statuses = {MailboxStatus::TempFailure, MailboxStatus::Accepted};
  mixed.session_opened = true;
  auto wakes = apply_probe_results(f.s, f.result_of(std::move(started[0]), mixed), t0);
  EXPECT_EQ(wakes, (std::vector<WakeAt>{{t0 + 30s, 0}}));
  EXPECT_FALSE(f.s.slots[0].has_value());  // set aside
  EXPECT_EQ(f.s.slots[1]->status, MailboxStatus::Accepted);
  ASSERT_EQ(f.s.groups[0].parked.size(), 1u);
  EXPECT_TRUE(f.s.groups[0].parked[0].requeued);
  // Not before the DNS stream ended, nor before the delay passed.
  EXPECT_TRUE(schedule_mailbox_work(f.s, t0 + 31s).empty());
  // With the stream ended, the parked item still waits until parked_until at 30s.
  f.s.dns_done = true;
  mark_group_ready(f.s, 0);
  EXPECT_TRUE(schedule_mailbox_work(f.s, t0 + 29s).empty());
  mark_group_ready(f.s, 0);
  started = schedule_mailbox_work(f.s, t0 + 30s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].items[0].requeued);
  // The prober learns it is the last attempt.
  EXPECT_TRUE(build_jobs(started[0].items).first.at(0).requeued);
  // On the second attempt a 6 is final.
  apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::TempFailure)), t0 + 30s);
  EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::TempFailure);
}

// Twenty one-address items: 16 start first, and the parked item, though due, waits until nothing
// else is queued.
TEST(ScheduleMailboxWork, ParkedWorkWaitsWhileTheGroupHasQueuedItems) {
  Fixture f(10, 30);
  f.s.dns_done = true;
  const auto g = f.add_group(20, 1, 0);  // 0..19 queued, one batch of 16 then 4
  f.s.groups[g].parked.push_back(WorkItem{"d.com", {"mx."}, {{20, {"p@d.com", "", true}}}, true});
  f.s.groups[g].parked_until = t0;  // the delay has passed
  auto started = schedule_mailbox_work(f.s, t0 + 1s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].items.size(), 16u);
  for (const auto& item : started[0].items) EXPECT_FALSE(item.requeued);
  EXPECT_EQ(f.s.groups[g].parked.size(), 1u);
  // The result queues the group again; with no session and severity 0 the limit does not change.
  apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::Accepted, false)), t0 + 1s);
  started = schedule_mailbox_work(f.s, t0 + 1s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].items.size(), 4u);  // still the queued items only
  EXPECT_EQ(f.s.groups[g].parked.size(), 1u);
  apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::Accepted, false)), t0 + 1s);
  // Nothing queued any more: the parked item goes back and starts.
  started = schedule_mailbox_work(f.s, t0 + 1s);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(started[0].items.size(), 1u);
  EXPECT_TRUE(started[0].items[0].requeued);
  EXPECT_FALSE(f.s.groups[g].parked_until.has_value());
}

// ProbeLimits with no requeue delay: the TempFailure is written at once and no wake comes back.
TEST(ApplyProbeResults, WithoutARequeueDelayATempFailureIsFinalAtOnce) {
  Fixture f(10, 2);
  f.prober->limits(ProbeLimits{std::nullopt, 3, 3s});
  f.add_group(1, 2, 0);
  auto started = schedule_mailbox_work(f.s, t0);
  auto wakes = apply_probe_results(f.s, f.result_of(std::move(started[0]), answer(MailboxStatus::TempFailure)), t0);
  EXPECT_TRUE(wakes.empty());
  EXPECT_EQ(f.s.filled, 2u);
  EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::TempFailure);
}

// Five single-address groups will each report a failed host under a different provider. The
// waiting group starts 5 to 64 and keeps 65 to 84 queued plus the parked entry 85; the last two
// groups start one batch each, so eight batches run under limit 10.
TEST(ScheduleMailboxWork, EarlyStopSkipsQueuedWorkWhenNothingGetsThrough) {
  Fixture f(10, 110);
  // Five groups whose batches each report a different failed provider and no session.
  for (std::size_t g = 0; g < 5; ++g) f.add_group(1, 1, g);
  // Two groups whose first batch (three items of 20) leaves one item queued.
  const auto waiting = f.add_group(4, 20, 5);  // 5..84, 65..84 stays queued
  f.s.groups[waiting].parked.push_back(WorkItem{"d.com", {}, {{85, {"p@d.com", "", true}}}, true});
  f.add_group(4, 1, 86);        // 86..89 in one batch
  f.add_group(4, 5, 90);        // 90..109: one batch of all four items
  auto started = schedule_mailbox_work(f.s, t0);
  ASSERT_EQ(started.size(), 8u);
  EXPECT_EQ(f.s.groups[waiting].items.size(), 1u);
  for (std::size_t g = 0; g < 5; ++g) {
    DomainProbeResult r = answer(MailboxStatus::NoMailHost, false);
    r.failed_hosts = {twk_test::text("mx", g, ".Provider", g, ".com.")};
    apply_probe_results(f.s, f.result_of(std::move(started[g]), r), t0);
  }
  EXPECT_EQ(f.s.failed_providers.size(), 5u);
  // The waiting group's batch ends without a session: the stop closes its work.
  apply_probe_results(f.s, f.result_of(std::move(started[5]), answer(MailboxStatus::NoMailHost, false)), t0);
  // The stop closes every popped group: queued first attempts become Skipped and the parked second
  // attempt Inconclusive.
  EXPECT_TRUE(schedule_mailbox_work(f.s, t0).empty());
  EXPECT_EQ(f.s.slots[65]->status, MailboxStatus::Skipped);
  EXPECT_EQ(f.s.slots[84]->status, MailboxStatus::Skipped);
  EXPECT_EQ(f.s.slots[85]->status, MailboxStatus::Inconclusive);  // a requeued item
  EXPECT_TRUE(f.s.groups[waiting].items.empty());
  // A session opened by a batch that was still in flight ends the stop, but
  // what was closed stays closed.
  apply_probe_results(f.s, f.result_of(std::move(started[6]), answer(MailboxStatus::Accepted, true)), t0);
  // sessions_opened is 1 now, so the check fails without asking the prober.
  EXPECT_FALSE(port25_blocked_check(f.s, kEarlyStopProviders));
  EXPECT_EQ(f.s.slots[86]->status, MailboxStatus::Accepted);
  EXPECT_EQ(f.s.slots[65]->status, MailboxStatus::Skipped);
}

// Three fixtures: four providers stay below the threshold; five with port 25 reachable ask the
// prober once in the pass; an opened session means it is never asked. In each case the batch still
// starts.
TEST(ScheduleMailboxWork, EarlyStopAsksThePortLastAndNeedsItUnreached) {
  Fixture f(10, 4);
  f.add_group(2, 1, 0);
  for (int i = 0; i < 4; ++i) f.s.failed_providers.insert(twk_test::text("p", i));
  EXPECT_EQ(schedule_mailbox_work(f.s, t0).size(), 1u);
  EXPECT_EQ(f.prober->reachable_asks(), 0u);  // only four providers: not asked
  Fixture g(10, 4);
  g.add_group(2, 1, 0);
  for (int i = 0; i < 5; ++i) g.s.failed_providers.insert(twk_test::text("p", i));
  g.prober->port25_reachable(true);
  EXPECT_EQ(schedule_mailbox_work(g.s, t0).size(), 1u);
  EXPECT_EQ(g.prober->reachable_asks(), 1u);
  Fixture h(10, 4);
  h.add_group(2, 1, 0);
  for (int i = 0; i < 5; ++i) h.s.failed_providers.insert(twk_test::text("p", i));
  h.s.sessions_opened = 1;
  EXPECT_EQ(schedule_mailbox_work(h.s, t0).size(), 1u);
  EXPECT_FALSE(port25_blocked_check(h.s, kBlockedProviders));
  EXPECT_EQ(h.prober->reachable_asks(), 0u);  // a session was opened: not asked
}

// Threshold 2: one provider is not enough and two are, while a reachable port or one opened
// session clears it.
TEST(Port25BlockedCheck, NeedsTheThresholdNoSessionAndPortNeverReached) {
  Fixture f(1, 1);
  f.s.failed_providers = {"a.com"};
  EXPECT_FALSE(port25_blocked_check(f.s, 2));
  f.s.failed_providers.insert("b.net");
  EXPECT_TRUE(port25_blocked_check(f.s, 2));
  f.prober->port25_reachable(true);
  EXPECT_FALSE(port25_blocked_check(f.s, 2));
  f.prober->port25_reachable(false);
  f.s.sessions_opened = 1;
  EXPECT_FALSE(port25_blocked_check(f.s, 2));
}

// The key starts after the second-to-last dot, so 'a..b' keeps the empty label and gives '.b', and
// '...' strips to empty.
TEST(MxHostKey, LastTwoLabelsLowerCased) {
  struct Case {
    std::string host;
    std::string key;
  } cases[] = {
      {"mx1.Mail.Example.COM.", "example.com"}, {"aspmx.l.google.com", "google.com"},
      {"localhost", "localhost"},               {"Example.com...", "example.com"},
      {"", ""},                                 {"...", ""},
      {".x", ".x"},                             {"a..b", ".b"},
  };
  for (const auto& c : cases) EXPECT_EQ(mx_host_key(c.host), c.key) << c.host;
}

// Slot 0 was already Accepted and keeps that status; slot 1 gets NoSuchMailbox with its reason and
// valid set to false.
TEST(CloseWorkItem, AppliesTheLabelAndKeepsFilledSlots) {
  Fixture f(1, 2);
  set_result(f.s, 0, {"a@d.com", "", true}, MailboxStatus::Accepted);
  close_work_item(f.s, WorkItem{"d.com", {}, {{0, {"a@d.com", "", true}}, {1, {"b@d.com", "", true}}}, false},
                  MailboxStatus::NoSuchMailbox);
  EXPECT_EQ(f.s.slots[0]->status, MailboxStatus::Accepted);
  EXPECT_EQ(f.s.slots[1]->result, (EmailResult{"b@d.com", std::string(reason::kMailboxDoesNotExist), false}));
}

}  // namespace
}  // namespace twk_core::engine
