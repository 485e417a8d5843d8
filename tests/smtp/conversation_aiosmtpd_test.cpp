// The conversation against a real SMTP server (aiosmtpd): every reply kind the
// server gives ends up as the right answer, and no DATA is ever sent.
#include <chrono>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/conversation.h"
#include "core/smtp/status_map.h"
#include "core/util/unicode.h"
#include "tests/support/smtp_peer.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using S = MailboxStatus;

class MapHost : public ConversationHost {
 public:
  SmtpProbeConfig config;
  const SmtpProbeConfig& probe_config() const override { return config; }
  std::optional<DomainState> domain_state(std::string_view d) const override {
    std::lock_guard lock(mutex_);
    auto it = states_.find(util::ascii_lower(d));
    return it == states_.end() ? std::nullopt : std::optional(it->second);
  }
  void record_domain_state(std::string_view d, DomainState s) override {
    std::lock_guard lock(mutex_);
    states_[util::ascii_lower(d)] = s;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DomainState> states_;
};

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
  boost::asio::ip::tcp::socket s(rt.executor());
  s.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  const auto end = runtime::block_on(rt.executor(), run_conversation(host, std::move(s), states, {0, 1}));
  EXPECT_EQ(end, SmtpResult(SessionEnd::Finished));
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
  // Two catch-all tests, 7 + 2 safe addresses, and the re-test of ok@a.test after
  // three refusals (it is accepted again, so the refusals stand).
  EXPECT_EQ(stats.rcpts, 2u + 7u + 2u + 1u);
  EXPECT_EQ(stats.data, 0u);
}

}  // namespace
}  // namespace twk_core::smtp
