/*
 * Tests validation_task and start_validation_run against fake resolvers and probers. The fixture's
 * start spawns a task with fresh channels and returns its join handle and receivers, and drain and
 * outcome_of block until the tick channel ends or the one-shot resolves. The cases cover the order
 * Progress, outcome, Finished, the throttling of progress, ignored closed receivers, aborts
 * mid-lookup, during the pre-test and after each step of a hand-turned worker, abnormal ends, and
 * a blocked port 25.
 */
#include "desktop/components/views/processing/validation_task.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "tests/support/fake_prober.h"
#include "tests/support/fake_resolver.h"

namespace twk_desktop::components::views::processing {
namespace {

using namespace std::chrono_literals;
using twk_core::engine::MailboxStats;
using twk_core::engine::RunOutcome;
using twk_core::runtime::OneShotReceiver;
using twk_core::runtime::UnboundedReceiver;
using twk_test::FakeProber;
using twk_test::FakeResolver;
using twk_test::Gate;
using twk_test::eventually;
using twk_test::mx;

std::vector<std::string> addresses_of(std::size_t count) {
  std::vector<std::string> out;
  // Domains cycle through seven values, which is why the first test expects exactly seven lookups
  // for 1000 addresses.
  for (std::size_t i = 0; i < count; ++i) out.push_back(twk_test::text("u", i, "@d", i % 7, ".com"));
  return out;
}

ProberFactory no_prober() {
  // An empty SharedProber: with smtp_check off the factory is not called; with it on, the run ends
  // abnormally.
  return [] { return twk_core::smtp::SharedProber{}; };
}

// Every Tick until the channel ends.
std::vector<Tick> drain(twk_core::runtime::Runtime& rt, UnboundedReceiver<Tick>& rx) {
  // recv yields an empty optional once every sender is gone, which ends the loop and returns all
  // ticks received.
  return twk_core::runtime::block_on(rt.executor(), [](UnboundedReceiver<Tick>& r) -> twk_core::runtime::Task<std::vector<Tick>> {
    std::vector<Tick> got;
    while (auto t = co_await r.recv()) got.push_back(*t);
    co_return got;
  }(rx));
}

class ValidationTaskTest : public ::testing::Test {
 protected:
  struct Run {
    twk_core::runtime::JoinHandle<void> handle;
    OneShotReceiver<RunOutcome> outcome;
    UnboundedReceiver<Tick> ticks;
  };

  // With with_ticks false the sender is dropped before the spawn, so the task runs with no tick
  // channel and the receiver ends at once.
  Run start(std::vector<std::string> addresses, bool smtp_check = false, ProberFactory factory = no_prober(),
            std::size_t workers = 4, bool with_ticks = true) {
    auto [otx, orx] = twk_core::runtime::oneshot<RunOutcome>();
    auto [ttx, trx] = twk_core::runtime::unbounded_channel<Tick>();
    std::optional<TickSender> tick_tx;
    if (with_ticks) tick_tx.emplace(std::move(ttx));
    else ttx.reset();
    auto h = twk_core::runtime::spawn(rt.executor(),
                                      validation_task(std::move(addresses), resolver, std::move(otx), workers,
                                                      std::move(tick_tx), smtp_check, std::move(factory)));
    return Run{std::move(h), std::move(orx), std::move(trx)};
  }

  std::optional<RunOutcome> outcome_of(Run& r) { return twk_core::runtime::block_on(rt.executor(), r.outcome.recv()); }

  twk_core::runtime::Runtime rt{3};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create(mx("mx.example."));
};

TEST_F(ValidationTaskTest, ProgressThenOutcomeThenFinishedThenTheChannelEnds) {
  auto run = start(addresses_of(1000));
  const auto ticks = drain(rt, run.ticks);
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_TRUE(ticks.back().is_finished());
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
    const auto* p = ticks[i].as_progress();
    ASSERT_NE(p, nullptr) << i;
    // Strictly growing done that ends at 1000, in fewer than 600 ticks, shows the throttle dropped
    // some of the 1000 updates.
    EXPECT_GT(p->done, last);
    EXPECT_EQ(p->total, 1000u);
    last = p->done;
  }
  EXPECT_EQ(last, 1000u);
  EXPECT_LT(ticks.size(), 600u);
  // The outcome was on the one-shot before Finished was sent.
  auto outcome = outcome_of(run);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->total, 1000u);
  EXPECT_EQ(outcome->valid.size(), 1000u);
  EXPECT_FALSE(outcome->mailbox.has_value());
  EXPECT_EQ(resolver->calls(), 7u);
}

TEST_F(ValidationTaskTest, SmallRunsSendEveryProgress) {
  struct Case {
    std::size_t addresses;
    std::vector<Tick> ticks;
  } cases[] = {
      {0, {Tick::finished()}},
      {1, {Tick::progress(1, 1), Tick::finished()}},
      {3, {Tick::progress(1, 3), Tick::progress(2, 3), Tick::progress(3, 3), Tick::finished()}},
  };
  for (auto& c : cases) {
    // With one worker and at most three addresses every update is sent; an empty list sends only
    // Finished.
    auto run = start(addresses_of(c.addresses), false, no_prober(), 1);
    EXPECT_EQ(drain(rt, run.ticks), c.ticks) << c.addresses;
    auto outcome = outcome_of(run);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->total, c.addresses);
  }
}

TEST_F(ValidationTaskTest, ClosedReceiversAreIgnored) {
  {
    // Each receiver closed in turn: the run still delivers to the other one, and without a tick
    // channel it still produces its outcome.
    auto run = start(addresses_of(50));
    run.ticks.close();
    auto outcome = outcome_of(run);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->total, 50u);
  }
  {
    auto run = start(addresses_of(50));
    run.outcome.close();
    const auto ticks = drain(rt, run.ticks);
    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(ticks.back().is_finished());
  }
  {
    auto run = start(addresses_of(5), false, no_prober(), 4, /*with_ticks=*/false);
    auto outcome = outcome_of(run);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->valid.size(), 5u);
  }
}

TEST_F(ValidationTaskTest, AbortMidPhaseSendsNothingAndStopsTheLookups) {
  Gate never;
  resolver->gate("d3.com", never);
  auto run = start(addresses_of(30));
  // Waits until the other six domains have answered and the d3.com lookup hangs on the gate, so
  // the abort lands mid-phase.
  ASSERT_TRUE(eventually([&] { return never.waiting() == 1 && resolver->calls() == 7; }));
  run.handle.abort();
  const auto ticks = drain(rt, run.ticks);
  for (const auto& t : ticks) EXPECT_FALSE(t.is_finished());
  EXPECT_FALSE(outcome_of(run).has_value());
  // The hung lookup is cancelled rather than left in flight, and join rethrows the abort as
  // TaskAborted.
  EXPECT_TRUE(eventually([&] { return resolver->cancelled() == 1 && resolver->in_flight() == 0; }));
  EXPECT_THROW(twk_core::runtime::block_on(rt.executor(), run.handle.join()), twk_core::runtime::TaskAborted);
}

TEST_F(ValidationTaskTest, AbortDuringThePreTestSendsNothing) {
  auto prober = FakeProber::create();
  Gate never;
  prober->gate_port25(never);
  auto run = start(addresses_of(3), true, [prober] { return prober; });
  // The port-25 pre-test hangs on the gate before any lookup, as the zero call count after the
  // abort confirms.
  ASSERT_TRUE(eventually([&] { return never.waiting() == 1; }));
  EXPECT_TRUE(run.ticks.try_recv() == std::nullopt);  // no progress while the pre-test runs
  run.handle.abort();
  EXPECT_TRUE(drain(rt, run.ticks).empty());
  EXPECT_FALSE(outcome_of(run).has_value());
  EXPECT_EQ(resolver->calls(), 0u);
}

// Started as the processing view starts it, under a handle made beforehand,
// on a worker turned by hand and aborted after each of its steps: once abort()
// has returned no lookup starts, even with answers waiting on the run's strand
// ahead of the abort, and a run that has not delivered its outcome yet sends
// neither the outcome nor Finished.
TEST(StartValidationRun, NothingStartsOnceAbortHasReturned) {
  bool ran_to_the_end = false;
  // Each pass lets the worker take one more step before aborting, so every point of the run is
  // tried as an abort point.
  for (std::size_t steps = 0; !ran_to_the_end; ++steps) {
    boost::asio::io_context worker;
    const auto handle =
        twk_core::runtime::AbortHandle::before_spawn(twk_core::runtime::make_strand(worker.get_executor()));
    auto resolver = FakeResolver::create(mx("mx.example."));
    resolver->delay_all(0ms);  // each answer in a step of its own
    auto [otx, orx] = twk_core::runtime::oneshot<RunOutcome>();
    auto [ttx, trx] = twk_core::runtime::unbounded_channel<Tick>();
    start_validation_run(handle, RunRequest{addresses_of(30), resolver, std::move(otx), 4, std::move(ttx), false},
                         no_prober());
    std::size_t ran = 0;
    while (ran < steps && worker.poll_one() > 0) ++ran;
    // Fewer steps than allowed means the worker ran out of work, so the run completed and this is
    // the last pass.
    ran_to_the_end = ran < steps;
    const bool delivered = orx.try_recv().has_value();
    // Ticks sent before the abort are emptied here, so the checks below see only what came after
    // it.
    while (trx.try_recv()) {
    }
    handle.abort();
    // Counted once abort() has returned: running the worker dry must start no further lookup, even
    // with answers queued on the strand.
    const std::size_t lookups = resolver->calls();
    worker.restart();
    worker.run();
    EXPECT_EQ(resolver->calls(), lookups) << ran << " steps";
    // An outcome delivered before the abort is allowed; otherwise neither the outcome nor Finished
    // may arrive afterwards.
    if (delivered) continue;
    EXPECT_EQ(orx.try_recv(), std::nullopt) << ran << " steps";
    while (auto t = trx.try_recv()) EXPECT_FALSE(t->is_finished()) << ran << " steps";
  }
}

class ThrowingResolver : public twk_core::resolver::MxResolver {
 public:
  // The co_return, never reached, makes the body a coroutine; every lookup ends with this
  // exception.
  twk_core::runtime::Task<twk_core::resolver::MxLookup> lookup_mx(std::string) override {
    throw std::runtime_error("resolver broke");
    co_return twk_core::resolver::MxLookup{};
  }
};

TEST_F(ValidationTaskTest, AnAbnormalEndClosesTheOneShotWithoutValueAndSendsNoFinished) {
  {
    resolver = nullptr;
    auto throwing = std::make_shared<ThrowingResolver>();
    auto [otx, orx] = twk_core::runtime::oneshot<RunOutcome>();
    auto [ttx, trx] = twk_core::runtime::unbounded_channel<Tick>();
    auto h = twk_core::runtime::spawn(rt.executor(), validation_task(addresses_of(3), throwing, std::move(otx), 2,
                                                                     std::move(ttx), false, no_prober()));
    for (const auto& t : drain(rt, trx)) EXPECT_FALSE(t.is_finished());
    EXPECT_FALSE(twk_core::runtime::block_on(rt.executor(), orx.recv()).has_value());
    // An abnormal end closes the senders and returns normally, so join does not throw; only an
    // abort is rethrown.
    EXPECT_NO_THROW(twk_core::runtime::block_on(rt.executor(), h.join()));
  }
  resolver = FakeResolver::create(mx("mx."));
  // Three factories that fail differently (empty, yielding no prober, throwing); each ends the run
  // with no progress and no outcome.
  for (ProberFactory f : {ProberFactory{}, no_prober(), ProberFactory([]() -> twk_core::smtp::SharedProber {
                            throw std::runtime_error("no prober today");
                          })}) {
    auto run = start(addresses_of(3), true, f);
    EXPECT_TRUE(drain(rt, run.ticks).empty());
    EXPECT_FALSE(outcome_of(run).has_value());
  }
}

TEST_F(ValidationTaskTest, MailboxCheckWithPortTwentyFiveBlocked) {
  auto prober = FakeProber::create();
  prober->port25_blocked(true);
  auto run = start(addresses_of(4), true, [prober] { return prober; });
  auto outcome = outcome_of(run);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->mailbox.has_value());
  // The expected stats count all four addresses in their fifth field with the last field true, and
  // the run still ends with Finished.
  EXPECT_EQ(*outcome->mailbox, (MailboxStats{0, 0, 0, 0, 4, true}));
  EXPECT_TRUE(drain(rt, run.ticks).back().is_finished());
}

}  // namespace
}  // namespace twk_desktop::components::views::processing
