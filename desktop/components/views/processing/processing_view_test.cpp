#include "desktop/components/views/processing/processing_view.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/smtp/smtp_prober.h"
#include "desktop/components/views/processing/run_validation.h"
#include "desktop/components/views/processing/ticker.h"
#include "tests/support/gate.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::processing {
namespace {

using twk_core::fileparser::ParsedEmails;

TEST(ProcessingView, PercentRoundsHalfAwayFromZero) {
  const std::tuple<std::uint64_t, std::uint64_t, std::uint32_t> cases[] = {
      {0, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 200, 1}, {1, 400, 0}, {3, 3, 100}, {9, 3, 100}, {0, 5, 0}};
  for (auto [done, total, pct] : cases) EXPECT_EQ(progress_percent(done, total), pct) << done << "/" << total;
}

std::vector<std::string> addresses(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("u" + std::to_string(i) + "@example.com");
  return out;
}

TEST(Ticker, FiveRowsAroundTheCurrentPosition) {
  struct Case {
    std::size_t count;
    std::uint64_t done;
    std::vector<std::uint64_t> numbers;
    std::vector<std::int32_t> offsets;
  };
  const Case cases[] = {
      {100, 0, {1, 2, 3}, {0, 1, 2}},
      {100, 10, {9, 10, 11, 12, 13}, {-2, -1, 0, 1, 2}},
      {100, 100, {98, 99, 100}, {-2, -1, 0}},
      {1, 0, {1}, {0}},
      {0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto list = addresses(c.count);
    const auto rows = ticker_list(list, current_position(c.done, list.size()));
    std::vector<std::uint64_t> numbers;
    std::vector<std::int32_t> offsets;
    for (const auto& r : rows) {
      numbers.push_back(r.number);
      offsets.push_back(r.offset);
      EXPECT_EQ(r.email, list[r.number - 1]);
    }
    EXPECT_EQ(numbers, c.numbers) << c.count << " at " << c.done;
    EXPECT_EQ(offsets, c.offsets);
  }
  const auto nodes = ticker_rows({{"a@b.c", 1234, -2}, {"d@e.f", 1235, 0}});
  ASSERT_EQ(nodes.size(), 2u);
}

class ProcessingViewTest : public ::testing::Test {
 protected:
  ProcessingViewTest() { fx.settings.smtp_check = false; }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  const state::AppState& s() { return fx.state(); }
};

// Hands the addresses in, then shows the view while `view` is Processing, as
// the column read and the router do.
struct Shown {
  static inline std::vector<std::string> emails;
  static inline bool batch = false;
  static twk_ui::Node Root() {
    const auto state = twk_ui::use_context<state::AppState>();
    twk_ui::use_hook([&] {
      ParsedEmails parsed;
      parsed.emails = emails;
      state.parse_result.set(parsed);
      state.batch_running.set(batch);
      state.view.set(state::View::Processing);
      return 0;
    });
    if (state.view.get() != state::View::Processing) return twk_ui::empty();
    return twk_ui::component(ProcessingView);
  }
};

TEST_F(ProcessingViewTest, ARunReportsProgressThenStoresTheOutcomeAndShowsResults) {
  fx.resolver->answer("example.com", twk_test::mx("mx.example.com"));
  twk_test::Gate gate;
  fx.resolver->gate_all(gate);
  Shown::emails = addresses(3);
  Shown::batch = false;
  dom.mount(twk_test::WithState, fx.props(Shown::Root));
  ASSERT_TRUE(dom.run_until([&] { return s().progress.peek() == state::Progress{0, 3}; }));
  EXPECT_EQ(dom.by_tag("h1").front()->text_content(), "Checking 3 addresses");
  EXPECT_EQ(dom.by_class("processing__pct").front()->text_content(), "0%");
  EXPECT_EQ(dom.by_class("ticker__row").size(), 3u);
  EXPECT_EQ(dom.by_class("is-current").front()->text_content(), "1u0@example.com");
  EXPECT_EQ(dom.by_class("processing__note").front()->text_content(),
            "Each domain's DNS and MX records are looked up from this computer. The list itself is never uploaded.");
  EXPECT_FALSE(dom.by_text("Cancel").empty());
  gate.open();
  ASSERT_TRUE(dom.run_until([&] { return s().view.peek() == state::View::Results; }));
  EXPECT_EQ(s().progress.peek(), (state::Progress{3, 3}));
  ASSERT_TRUE(s().run_result.peek().has_value());
  EXPECT_EQ(s().run_result.peek()->valid.size(), 3u);
  EXPECT_EQ(s().error.peek(), std::nullopt);
}

// How the processing view is left: its Cancel, or a change of view.
enum class Leaving { Cancel, ViewChange };

void leave(twk_ui::TestDom& dom, const state::AppState& s, Leaving how) {
  if (how == Leaving::Cancel) {
    const auto cancel = dom.by_text("Cancel");
    ASSERT_EQ(cancel.size(), 1u);
    dom.click(*cancel.front());
  } else {
    s.view.set(state::View::Idle);
  }
}

// A run under way stops however the view is left: Cancel goes back to the
// preview of the same list; another way leaves the state to whoever changed
// the view.
TEST(ProcessingViewLeave, TheRunUnderWayStops) {
  for (const Leaving how : {Leaving::Cancel, Leaving::ViewChange}) {
    twk_test::UiFixture fx;
    fx.settings.smtp_check = false;
    twk_test::Gate gate;
    fx.resolver->gate_all(gate);
    Shown::emails = addresses(5);
    Shown::batch = false;
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, fx.props(Shown::Root));
    ASSERT_TRUE(dom.run_until([&] { return fx.resolver->in_flight() > 0; }));
    const auto& s = fx.state();
    leave(dom, s, how);
    if (how == Leaving::Cancel) {
      EXPECT_EQ(s.view.peek(), state::View::Preview);
      EXPECT_EQ(s.progress.peek(), (state::Progress{0, 0}));
    }
    ASSERT_TRUE(dom.run_until([&] { return fx.resolver->in_flight() == 0; }));
    EXPECT_GT(fx.resolver->cancelled(), 0u);
    EXPECT_EQ(s.error.peek(), std::nullopt);
    EXPECT_EQ(s.run_result.peek(), std::nullopt);
    EXPECT_TRUE(s.parse_result.peek().has_value());
    EXPECT_TRUE(dom.by_class("processing-view").empty());
  }
}

// Cancel pressed at every point of a real run, up to after the run has ended
// on its worker with its ticks, outcome and Finished still queued for the
// interface loop: nothing of the run is applied after the press. The run's
// worker is an io_context turned by hand, `steps` handlers at a time; the
// interface loop does not turn in between, as on a busy machine.
TEST(ProcessingViewCancel, NothingOfTheRunIsAppliedAfterCancelWhereverTheRunIs) {
  bool ran_to_the_end = false;
  for (std::size_t steps = 0; !ran_to_the_end; ++steps) {
    boost::asio::io_context worker;  // outlives the view and the handles it keeps
    twk_test::UiFixture fx;
    fx.settings.smtp_check = false;
    fx.resolver->answer("example.com", twk_test::mx("mx.example.com"));
    Shown::emails = addresses(3);
    Shown::batch = false;
    auto props = fx.props(Shown::Root);
    props.platform.runtime = worker.get_executor();
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, props);
    ASSERT_FALSE(worker.stopped()) << "the run was not started";

    std::size_t ran = 0;
    while (ran < steps && worker.poll_one() > 0) ++ran;
    ran_to_the_end = worker.stopped();  // the run has finished: nothing of it is left on the worker
    const auto& s = fx.state();
    ASSERT_EQ(s.progress.peek(), (state::Progress{0, 3})) << steps;  // nothing applied yet

    dom.click(*dom.by_text("Cancel").front());
    worker.restart();
    worker.run();
    dom.run_until_idle();
    EXPECT_EQ(s.view.peek(), state::View::Preview) << "after " << ran << " steps";
    EXPECT_EQ(s.progress.peek(), (state::Progress{0, 0})) << "after " << ran << " steps";
    EXPECT_EQ(s.run_result.peek(), std::nullopt) << "after " << ran << " steps";
    EXPECT_EQ(s.error.peek(), std::nullopt) << "after " << ran << " steps";
    EXPECT_TRUE(s.parse_result.peek().has_value());
    EXPECT_TRUE(dom.by_class("processing-view").empty());
  }
}

// A prober whose mail hosts and port-25 test hosts are all 127.0.0.1:`port`.
ProberFactory prober_at(std::uint16_t port) {
  return [port] {
    twk_core::smtp::SmtpProbeConfig c;
    c.port = port;
    c.allow_private_addresses = true;
    c.test_hosts = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
    using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;
    c.host_lookup = [](std::string, std::uint16_t to) -> twk_core::runtime::Task<Endpoints> {
      co_return Endpoints{{boost::asio::ip::address_v4::loopback(), to}};
    };
    return twk_core::smtp::SharedProber(twk_core::smtp::new_prober(std::move(c)));
  };
}

// The processing view checking `emails` (over the domains d0.test to
// d15.test) with the mailbox check on, mounted without a turn of the
// interface loop. The run's worker is an io_context turned only by the test.
struct HandOver {
  static constexpr int kDomains = 16;

  static std::vector<std::string> list(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back("u" + std::to_string(i) + "@d" + std::to_string(i % kDomains) + ".test");
    }
    return out;
  }

  HandOver(const std::vector<std::string>& emails, std::uint16_t mail_port) {
    fx.settings.smtp_check = true;
    for (int d = 0; d < kDomains; ++d) {
      const std::string domain = "d" + std::to_string(d) + ".test";
      fx.resolver->answer(domain, twk_test::mx("mx." + domain));
    }
    fx.deps.make_prober = prober_at(mail_port);
    Shown::emails = emails;
    Shown::batch = false;
    auto props = fx.props(Shown::Root);
    props.platform.runtime = worker.get_executor();
    dom.ui().mount(twk_test::WithState, props);
  }

  // Runs at most `turns` handlers of the interface loop; gives how many ran.
  std::size_t turn(std::size_t turns) {
    std::size_t ran = 0;
    while (ran < turns && dom.io().poll_one() > 0) ++ran;
    return ran;
  }

  boost::asio::io_context worker;  // outlives the view and the handles it keeps
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

// Closes every connection at once: the port-25 test then finds the port
// blocked, so a run ends soon after it reached the server.
twk_test::SmtpScript closes_at_once() { return twk_test::SmtpScript().close(); }

// What the next test counts is what a run does: left alone, it looks up every
// domain and reaches the mail server.
TEST(ProcessingViewCancel, ARunLeftAloneLooksUpEveryDomainAndReachesTheMailServer) {
  twk_test::ScriptedSmtpPeer mail({closes_at_once()}, false, true);
  HandOver t(HandOver::list(8193), mail.port());
  t.dom.run_until_idle();
  t.worker.run();
  ASSERT_TRUE(t.dom.run_until([&] { return t.fx.state().view.peek() == state::View::Results; }));
  EXPECT_EQ(t.fx.resolver->calls(), std::size_t{HandOver::kDomains});
  EXPECT_GT(mail.accepted(), 0u);
}

// The view left at every turn of the interface loop while a long list is
// handed to the run, up to just after the run was started: no domain is
// looked up and no mail server reached afterwards. The worker turns only once
// the view is left, so a run that was left behind does all of its work there
// before the counts are read.
TEST(ProcessingViewCancel, NoRunIsLeftBehindWhereverTheHandOverIsLeft) {
  twk_test::ScriptedSmtpPeer mail({closes_at_once()}, false, true);
  for (const std::size_t n : {std::size_t{8193}, std::size_t{20000}, std::size_t{100000}}) {
    const auto emails = HandOver::list(n);
    for (const Leaving how : {Leaving::Cancel, Leaving::ViewChange}) {
      bool handed_over = false;
      for (std::size_t turns = 0; !handed_over; ++turns) {
        HandOver t(emails, mail.port());
        const std::size_t ran = t.turn(turns);
        handed_over = ran < turns;  // the loop ran dry: the run was started
        const std::size_t connections = mail.accepted();
        const auto& s = t.fx.state();
        ASSERT_EQ(s.view.peek(), state::View::Processing);
        leave(t.dom, s, how);
        t.dom.run_until_idle();
        t.worker.run();
        const std::string at = std::to_string(n) + (how == Leaving::Cancel ? " Cancel" : " view change") +
                               " after " + std::to_string(ran) + " turns";
        EXPECT_EQ(t.fx.resolver->calls(), 0u) << at;
        EXPECT_EQ(mail.accepted(), connections) << at;
        EXPECT_EQ(s.run_result.peek(), std::nullopt) << at;
        EXPECT_EQ(s.error.peek(), std::nullopt) << at;
        EXPECT_TRUE(t.dom.by_class("processing-view").empty()) << at;
        if (how == Leaving::Cancel) {
          EXPECT_EQ(s.progress.peek(), (state::Progress{0, 0})) << at;
        }
      }
    }
  }
}

TEST_F(ProcessingViewTest, WithoutAResolverTheCheckFailsAndStartOverClearsTheFlow) {
  fx.deps.make_resolver = [] {
    return twk_core::resolver::ResolverContext(
        twk_core::error::AppError("failed to init system resolver: no servers", twk_core::error::ErrorKind::System));
  };
  Shown::emails = addresses(2);
  Shown::batch = false;
  dom.mount(twk_test::WithState, fx.props(Shown::Root));
  ASSERT_TRUE(dom.run_until([&] { return s().error.peek() && s().error.peek()->message.starts_with("email"); }));
  EXPECT_EQ(s().error.peek()->message, "email validation is unavailable: failed to init system resolver: no servers");
  EXPECT_EQ(s().error.peek()->kind, twk_core::error::ErrorKind::System);
  EXPECT_EQ(dom.by_tag("h1").front()->text_content(), "The check didn't finish");
  EXPECT_TRUE(dom.by_class("processing__pct").empty());
  EXPECT_TRUE(dom.by_class("ticker").empty());
  EXPECT_TRUE(dom.by_text("Cancel").empty());
  EXPECT_EQ(dom.by_class("progress__fill").front()->attr("class"), "progress__fill progress__fill--error");
  EXPECT_EQ(s().view.peek(), state::View::Processing);  // the failed state stays on screen
  s().selected_column.set(2);
  dom.click(*dom.by_text("Start over").front());
  EXPECT_EQ(s().error.peek(), std::nullopt);
  EXPECT_EQ(s().selected_column.peek(), std::nullopt);
  EXPECT_EQ(s().parse_result.peek(), std::nullopt);
  EXPECT_EQ(s().view.peek(), state::View::Idle);
}

TEST_F(ProcessingViewTest, AMultiFileRunOnlyMirrorsTheBatch) {
  Shown::emails = addresses(2);
  Shown::batch = true;
  dom.mount(twk_test::WithState, fx.props(Shown::Root));
  s().batch_queue.set({QueuedFile::make("a.csv"), QueuedFile::make("b.csv"), QueuedFile::make("c.csv")});
  s().batch_active_index.set(1);
  s().progress.set({4, 9});
  dom.run_until_idle();
  EXPECT_EQ(dom.by_class("processing__batch").front()->text_content(), "File 2 of 3");
  EXPECT_EQ(dom.by_tag("h1").front()->text_content(), "Checking 9 addresses");
  EXPECT_TRUE(dom.by_class("ticker").empty());
  EXPECT_TRUE(dom.by_tag("button").empty());
  EXPECT_EQ(fx.resolver->calls(), 0u);
  s().batch_active_index.set(7);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_class("processing__batch").front()->text_content(), "File 3 of 3");
  // Counts of a long queue carry their thousands separators, like every count shown.
  s().batch_queue.set(std::vector<QueuedFile>(1200, QueuedFile::make("a.csv")));
  s().batch_active_index.set(999);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_class("processing__batch").front()->text_content(), "File 1,000 of 1,200");
}

TEST_F(ProcessingViewTest, TickerRowsKeepTheirElementsAsTheyMove) {
  twk_test::Gate gate;
  fx.resolver->gate_all(gate);
  Shown::emails = addresses(20);
  Shown::batch = false;
  dom.mount(twk_test::WithState, fx.props(Shown::Root));
  ASSERT_TRUE(dom.run_until([&] { return fx.resolver->in_flight() > 0; }));
  s().progress.set({5, 20});
  dom.run_until_idle();
  const auto before = dom.by_class("ticker__row");
  ASSERT_EQ(before.size(), 5u);
  const twk_ui::NodeId seven = before[2]->id;  // number 6 current at done 5
  EXPECT_EQ(before[2]->attr("style"), "transform: translateY(0px);");
  s().progress.set({6, 20});
  dom.run_until_idle();
  const auto after = dom.by_class("ticker__row");
  EXPECT_EQ(after[1]->id, seven);
  EXPECT_EQ(after[1]->attr("style"), "transform: translateY(-28px);");
  EXPECT_EQ(after[0]->attr("style"), "transform: translateY(-56px);");
  EXPECT_EQ(dom.by_class("is-current").front()->text_content(), "7u6@example.com");
  s().progress.set({0, 0});
  dom.run_until_idle();
  EXPECT_EQ(dom.by_tag("h1").front()->text_content(), "Checking 0 addresses");
  EXPECT_EQ(dom.by_class("progress-count").front()->text_content(), "0 of 1");
  gate.open();
}

// run_validation on its own, with a scripted start of the engine's run.
struct RunHarness {
  RunStarter start;
  std::optional<RunRequest> request;
  twk_ui::Signal<RunStatus> status;
  std::vector<std::string> emails;  // the column read's list, when not empty
  twk_core::runtime::AbortHandle handle;  // what the run is started under
};
RunHarness* g_run = nullptr;

twk_ui::Node RunRoot() {
  RunHarness& h = *g_run;
  const auto state = twk_ui::use_context<state::AppState>();
  h.status = twk_ui::use_signal([] { return RunStatus::Running; });
  auto resolver = twk_ui::use_context<twk_core::resolver::ResolverContext>();
  twk_ui::use_hook([&] {
    if (!h.emails.empty()) state.parse_result.set(ParsedEmails{h.emails, std::nullopt, 0, 0, 0});
    h.handle = twk_core::runtime::AbortHandle::before_spawn(twk_core::runtime::make_strand(
        twk_ui::use_context<twk_desktop::platform::Platform>().runtime));
    twk_ui::spawn(run_validation(ValidationSetup{resolver, state, h.status, h.handle, h.start}));
    return 0;
  });
  return twk_ui::empty();
}

TEST(RunValidation, WorkerCountsFollowTheStoredSetting) {
  const std::pair<std::optional<std::uint64_t>, std::size_t> cases[] = {
      {std::nullopt, 10}, {0, 1}, {1, 1}, {64, 64}, {65, 64}, {1000, 64}};
  for (auto [stored, want] : cases) {
    twk_test::UiFixture fx;
    fx.settings.worker_count = stored;
    RunHarness h;
    h.start = [&h](RunRequest r, const twk_core::runtime::AbortHandle&) { h.request = std::move(r); };
    g_run = &h;
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, fx.props(RunRoot));
    ASSERT_TRUE(h.request.has_value());
    EXPECT_EQ(h.request->worker_count, want);
    EXPECT_TRUE(h.request->addresses.empty());  // nothing read: an empty list
  }
}

// A long list is handed over in slices, a turn of the interface loop each.
TEST(RunValidation, AListLongerThanOneSliceReachesTheRunWholeAndInOrder) {
  for (const std::size_t n : {std::size_t{8192}, std::size_t{8193}, std::size_t{20000}}) {
    twk_test::UiFixture fx;
    RunHarness h;
    h.emails = addresses(n);
    h.start = [&h](RunRequest r, const twk_core::runtime::AbortHandle&) { h.request = std::move(r); };
    g_run = &h;
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, fx.props(RunRoot));
    ASSERT_TRUE(dom.run_until([&] { return h.request.has_value(); })) << n;
    EXPECT_EQ(h.request->addresses, h.emails) << n;
    EXPECT_EQ(fx.state().progress.peek(), (state::Progress{0, n}));
    EXPECT_EQ(fx.state().parse_result.peek()->emails, h.emails);  // the view still shows the list
  }
}

TEST(RunValidation, ARunThatEndsWithoutItsOutcomeFailsInsteadOfHanging) {
  const std::pair<const char*, RunStarter> starters[] = {
      {"dropped", [](RunRequest, const twk_core::runtime::AbortHandle&) {}},
      {"throws", [](RunRequest, const twk_core::runtime::AbortHandle&) { throw std::runtime_error("no"); }},
  };
  for (const auto& [name, start] : starters) {
    twk_test::UiFixture fx;
    RunHarness h;
    h.start = start;
    g_run = &h;
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, fx.props(RunRoot));
    ASSERT_TRUE(dom.run_until([&] { return h.status.peek() == RunStatus::Failed; })) << name;
    EXPECT_EQ(fx.state().error.peek()->message, "validation task ended unexpectedly");
    EXPECT_EQ(fx.state().error.peek()->kind, twk_core::error::ErrorKind::System);
  }
}

twk_core::runtime::Task<void> wait_an_hour() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(boost::asio::use_awaitable_t<twk_core::runtime::Executor>{});
}

// Cancel aborts the run and resets `progress`; ticks and the outcome that the
// run had already queued are not applied after it.
TEST(RunValidation, AfterAnAbortNothingAlreadyQueuedIsApplied) {
  twk_test::UiFixture fx;
  RunHarness h;
  h.emails = addresses(3);
  h.start = [&](RunRequest r, const twk_core::runtime::AbortHandle& handle) {
    h.request = std::move(r);
    (void)twk_core::runtime::spawn_under(handle, wait_an_hour());
  };
  g_run = &h;
  twk_ui::TestDom dom;
  dom.mount(twk_test::WithState, fx.props(RunRoot));
  ASSERT_TRUE(dom.run_until([&] { return h.request.has_value(); }));
  for (std::uint64_t done = 1; done <= 3; ++done) h.request->tick_tx.send(Tick::progress(done, 3));
  twk_core::engine::RunOutcome outcome;
  outcome.total = 3;
  h.request->outcome_tx.send(std::move(outcome));
  h.request->tick_tx.send(Tick::finished());
  h.request.reset();  // the run lets its senders go
  // What Cancel does, before the interface loop turns again.
  h.handle.abort();
  fx.state().progress.set({0, 0});
  dom.run_until_idle();
  EXPECT_EQ(fx.state().progress.peek(), (state::Progress{0, 0}));
  EXPECT_EQ(fx.state().run_result.peek(), std::nullopt);
  EXPECT_EQ(fx.state().error.peek(), std::nullopt);
  EXPECT_EQ(h.status.peek(), RunStatus::Running);
}

TEST(RunValidation, AnAbnormalEndOfTheRealRunFails) {
  // The mailbox check on with a factory that builds no prober: the run ends abnormally.
  twk_test::UiFixture fx;
  fx.settings.smtp_check = true;
  fx.resolver->answer("example.com", twk_test::mx("mx.example.com"));
  Shown::emails = addresses(2);
  Shown::batch = false;
  twk_ui::TestDom dom;
  dom.mount(twk_test::WithState, fx.props(Shown::Root));
  ASSERT_TRUE(dom.run_until([&] { return fx.state().error.peek().has_value(); }));
  EXPECT_EQ(fx.state().error.peek()->message, "validation task ended unexpectedly");
  EXPECT_EQ(dom.by_tag("h1").front()->text_content(), "The check didn't finish");
  EXPECT_FALSE(dom.by_text("Start over").empty());
  EXPECT_EQ(dom.by_class("processing__note").front()->text_content(),
            "Each domain's DNS records are looked up and its mail server is asked whether the mailbox exists. No "
            "email is sent, and the list is never uploaded.");
}

}  // namespace
}  // namespace twk_desktop::components::views::processing
