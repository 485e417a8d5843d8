// The mailbox probe against a real SMTP server (aiosmtpd) on loopback: every
// reply kind the server gives ends up as the right status, sessions are shared,
// and no DATA is ever sent.
#include <chrono>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/conversation.h"
#include "core/smtp/smtp_prober.h"
#include "core/smtp/status_map.h"
#include "core/util/unicode.h"
#include "tests/support/smtp_peer.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using S = MailboxStatus;

using MapHost = twk_test::TestConversationHost;

TEST(ConversationAiosmtpd, EveryReplyKindMapsToItsStatus) {
  if (!twk_test::AiosmtpdServer::available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  twk_test::AiosmtpdServer server;
  runtime::Runtime rt(2);
  MapHost host;
  host.config.mail_from = "probe@sender.test";
  const std::vector<DomainJob> jobs{
      {"a.test",
       {"mx.test"},
       {"ok@a.test", "unknown1@a.test", "full1@a.test", "disabled1@a.test", "later1@a.test",
        "policy1@a.test", "multi1@a.test", "bad address@a.test"}},
      {"catchall.test", {"mx.test"}, {"anyone@catchall.test", "unknown2@catchall.test"}},
  };
  std::vector<JobState> states;
  for (const auto& j : jobs) states.push_back(JobState::make(j, {"mx.test"}));
  TcpStream s(rt.executor());
  s.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  const auto end = runtime::block_on(rt.executor(), run_conversation(host, std::move(s), states, {0, 1}));
  EXPECT_EQ(end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(host.domain_state("a.test"), DomainState::RejectsUnknown);
  EXPECT_EQ(host.domain_state("catchall.test"), DomainState::AcceptsAll);

  const auto results = collect_job_results(std::move(states));
  EXPECT_EQ(results[0].statuses, (std::vector{S::Accepted, S::NoSuchMailbox, S::MailboxFull, S::Disabled,
                                               S::TempFailure, S::Inconclusive, S::NoSuchMailbox,
                                               S::Inconclusive}));
  // Refusals on a catch-all domain are still mapped as refusals.
  EXPECT_EQ(results[1].statuses, (std::vector{S::CatchAll, S::NoSuchMailbox}));
  EXPECT_TRUE(results[0].session_opened);

  const auto stats = server.stats();
  EXPECT_EQ(stats.sessions, 1u);
  // Two catch-all tests, 7 + 2 safe addresses, and the re-test of ok@a.test
  // after each of the four refusals of a.test (accepted again each time, so
  // the refusals stand).
  EXPECT_EQ(stats.rcpts, 2u + 7u + 2u + 4u);
  EXPECT_EQ(stats.data, 0u);
}

runtime::Task<std::vector<boost::asio::ip::tcp::endpoint>> to_loopback(std::string, std::uint16_t port) {
  co_return std::vector<boost::asio::ip::tcp::endpoint>{{boost::asio::ip::make_address("127.0.0.1"), port}};
}

TEST(ProberAiosmtpd, PortTestAndABatchOfJobs) {
  if (!twk_test::AiosmtpdServer::available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  twk_test::AiosmtpdServer server;
  runtime::Runtime rt(2);
  SmtpProbeConfig c;
  c.port = server.port();
  c.allow_private_addresses = true;
  c.test_hosts = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
  c.host_lookup = to_loopback;
  c.mx_stagger = 100ms;
  auto prober = new_prober(c);

  EXPECT_FALSE(runtime::block_on(rt.executor(), prober->check_port25()));
  EXPECT_TRUE(prober->port25_reachable());
  const auto port_test = server.stats();

  // Two domains on one mail host, one catch-all domain on another name.
  std::vector<DomainJob> jobs{
      {"a.test", {"mx.shared.test."}, {"ok1@a.test", "unknown1@a.test", "full1@a.test", "ok2@a.test"}},
      {"b.test", {"MX.shared.test"}, {"disabled1@b.test", "ok3@b.test", "later1@b.test"}},
      {"catchall.test", {"mx.catchall.test"}, {"anyone@catchall.test"}},
  };
  const auto results = runtime::block_on(rt.executor(), prober->verify_jobs(jobs));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].statuses, (std::vector{S::Accepted, S::NoSuchMailbox, S::MailboxFull, S::Accepted}));
  EXPECT_EQ(results[1].statuses, (std::vector{S::Disabled, S::Accepted, S::TempFailure}));
  EXPECT_EQ(results[2].statuses, (std::vector{S::CatchAll}));
  for (const auto& r : results) {
    EXPECT_TRUE(r.session_opened);
    EXPECT_TRUE(r.failed_hosts.empty());
    EXPECT_EQ(r.severity, 0);
  }

  const auto stats = server.stats();
  EXPECT_EQ(stats.sessions - port_test.sessions, 2u);  // one per mail host
  // Three catch-all tests, eight addresses, and a re-test after each of the
  // three refusals (b.test's asks ok2@a.test, the connection's last acceptance).
  EXPECT_EQ(stats.rcpts, 3u + 8u + 3u);
  EXPECT_EQ(stats.data, 0u);

  // A second batch reuses what the first learned: no catch-all test for
  // a.test, and its refusal is vouched for by asking ok2@a.test, accepted by
  // the first batch, once more.
  const auto again = runtime::block_on(rt.executor(), prober->verify_domain("A.test", {"mx.shared.test"}, {"unknown2@a.test"}));
  EXPECT_EQ(again.statuses, std::vector{S::NoSuchMailbox});
  EXPECT_EQ(server.stats().rcpts, stats.rcpts + 2);
}

}  // namespace
}  // namespace twk_core::smtp
