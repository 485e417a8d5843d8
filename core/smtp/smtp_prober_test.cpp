/*
 * Checks the prober's shared run state: the default configuration and limits, the clamp on
 * per-host concurrency, domain states that fold ASCII case, host names matched exactly, per-host
 * permit queues, and job order of batch results.
 */
#include "core/smtp/smtp_prober.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/connect.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;

// Pins the defaults: port 25, three test hosts, a 30 s requeue delay, 3 sessions per host and a 3
// s retry backoff, with port 25 not yet seen open.
TEST(SmtpProber, DefaultsAndLimits) {
  auto p = default_prober();
  EXPECT_EQ(p->config().port, 25);
  EXPECT_EQ(p->config().test_hosts.size(), 3u);
  EXPECT_FALSE(p->port25_reachable());
  const ProbeLimits limits = p->probe_limits();
  EXPECT_EQ(limits.requeue_delay, std::optional<Duration>(30s));
  EXPECT_EQ(limits.per_host_concurrency, 3u);
  EXPECT_EQ(limits.retry_backoff, Duration(3s));
}

TEST(SmtpProber, PerHostConcurrencyIsClampedForLimitsAndSemaphores) {
  // Each pair is the configured value and the value used: 0 rises to 1, 100 falls to 64, and 1 and
  // 64 pass unchanged; a new semaphore's free permits show the same count.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}, {64, 64}, {100, 64}};
  for (const auto& [configured, used] : cases) {
    SmtpProbeConfig c;
    c.per_host_concurrency = configured;
    auto p = new_prober(c);
    EXPECT_EQ(p->probe_limits().per_host_concurrency, used);
    EXPECT_EQ(p->host_semaphore("mx.a.com")->available(), used);
  }
}

TEST(SmtpProber, DomainStatesIgnoreAsciiCaseHostsCompareExactly) {
  auto p = new_prober(SmtpProbeConfig{});
  EXPECT_EQ(p->domain_state("a.com"), std::nullopt);
  p->record_domain_state("Example.COM", DomainState::AcceptsAll);
  EXPECT_EQ(p->domain_state("example.com"), DomainState::AcceptsAll);
  p->record_domain_state("EXAMPLE.com", DomainState::Untestable);
  EXPECT_EQ(p->domain_state("eXample.Com"), DomainState::Untestable);
  // Only ASCII letters fold: "\u00c9" and "\u00e9" stay two keys.
  p->record_domain_state("\u00c9t\u00c9.COM", DomainState::RejectsUnknown);
  EXPECT_EQ(p->domain_state("\u00c9T\u00c9.com"), DomainState::RejectsUnknown);
  EXPECT_EQ(p->domain_state("\u00e9t\u00e9.com"), std::nullopt);

  p->add_failed_host("mx.a.com");
  EXPECT_TRUE(p->is_failed_host("mx.a.com"));
  EXPECT_FALSE(p->is_failed_host("MX.a.com"));
  EXPECT_FALSE(p->is_failed_host("mx.a.com."));

  // A second lookup returns the same shared semaphore, so every session for a host draws on one
  // permit pool.
  EXPECT_EQ(p->host_semaphore("mx.a.com"), p->host_semaphore("mx.a.com"));
  EXPECT_NE(p->host_semaphore("mx.a.com"), p->host_semaphore("MX.a.com"));
}

TEST(SmtpProber, AFourthSessionForOneHostWaitsForAPermit) {
  runtime::Runtime rt(2);
  auto p = new_prober(SmtpProbeConfig{});
  auto sem = p->host_semaphore("mx.a.com");
  std::vector<runtime::SemaphorePermit> sessions;
  // The default three permits are all taken here, leaving none for the next acquire.
  for (int i = 0; i < 3; ++i) sessions.push_back(runtime::block_on(rt.executor(), sem->acquire()));
  // Spawned rather than blocked on, since this acquire cannot finish until a permit is released
  // below.
  auto fourth = runtime::spawn(rt.executor(), p->host_semaphore("mx.a.com")->acquire());
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (sem->waiting() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(sem->waiting(), 1u);
  EXPECT_FALSE(fourth.is_finished());
  // Dropping a held permit frees one, which the waiting fourth acquire then receives.
  sessions.pop_back();  // one session ends
  auto permit = runtime::block_on(rt.executor(), fourth.join());
  EXPECT_TRUE(permit);
  // Another host has permits of its own.
  EXPECT_EQ(p->host_semaphore("mx.b.com")->available(), 3u);
}

TEST(SmtpProber, Port25FlagOnlyGoesOn) {
  auto p = new_prober(SmtpProbeConfig{});
  EXPECT_FALSE(p->port25_reachable());
  p->mark_port25_ok();
  p->mark_port25_ok();
  EXPECT_TRUE(p->port25_reachable());
}

// A host lookup that resolves to no endpoint, so no connection is tried.
runtime::Task<std::vector<Endpoint>> resolves_nothing(std::string, std::uint16_t) {
  co_return std::vector<Endpoint>{};
}

TEST(SmtpProber, JobsComeBackInJobOrder) {
  runtime::Runtime rt(2);
  SmtpProbeConfig c;
  c.host_lookup = resolves_nothing;  // no mail host resolves: nothing leaves the machine
  SharedProber p = new_prober(c);
  std::vector<DomainJob> jobs{{"a.com", {"mx.a.com"}, {"x@a.com", "y@a.com"}}, {"b.com", {"mx.b.com"}, {"z@b.com"}}};
  auto results = runtime::block_on(rt.executor(), p->verify_jobs(jobs));
  ASSERT_EQ(results.size(), 2u);
  // With no endpoint for any mail host, every address of each job comes back NoMailHost, one
  // status per address.
  EXPECT_EQ(results[0].statuses, std::vector<MailboxStatus>(2, MailboxStatus::NoMailHost));
  EXPECT_EQ(results[1].statuses, std::vector<MailboxStatus>(1, MailboxStatus::NoMailHost));
  EXPECT_EQ(results[1].severity, 0);
  auto one = runtime::block_on(rt.executor(), p->verify_domain("c.com", {"mx.c.com"}, {"q@c.com"}));
  EXPECT_EQ(one.statuses, std::vector<MailboxStatus>{MailboxStatus::NoMailHost});
}

}  // namespace
}  // namespace twk_core::smtp
