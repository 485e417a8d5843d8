// A whole check run against a real name server: the run task with the
// system resolver pointed at dnsmasq on loopback.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/resolver/system_resolver.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "desktop/components/views/processing/validation_task.h"
#include "tests/support/dns_peer.h"
#include "tests/support/fake_prober.h"

namespace twk_desktop::components::views::processing {
namespace {

using twk_core::engine::EmailResult;
using twk_core::engine::MailboxStats;
using twk_core::engine::RunOutcome;
namespace reason = twk_core::engine::reason;

TEST(RealDnsRun, ChecksAListAgainstDnsmasq) {
  ASSERT_FALSE(twk_test::DnsmasqServer::program().empty()) << "dnsmasq (package dnsmasq-base) is not installed";
  twk_test::DnsmasqServer dns({
      "--mx-host=mail.test,mx1.mail.test,10",
      "--mx-host=other.test,mx.other.test,5",
      "--host-record=plain.test,127.0.0.3",   // no MX, an address: the implicit exchanger
      "--txt-record=bare.test,nothing here",  // exists, no MX, no address
  });
  // The runtime first: the resolver's thread, which completes lookups on it,
  // is stopped before the runtime goes.
  twk_core::runtime::Runtime rt(2);
  twk_core::resolver::ResolverConfig cfg;
  cfg.servers = {{dns.address(), dns.port()}};
  cfg.timeout = std::chrono::milliseconds(3000);
  auto created = twk_core::resolver::new_resolver(cfg);
  ASSERT_TRUE(created.ok()) << created.error().message;
  auto resolver = std::move(created).value();

  const std::vector<std::string> addresses = {
      "a@mail.test", "b@mail.test", "not an address", "c@other.test", "d@plain.test",
      "e@bare.test", "f@missing.test", " g@mail.test ; h@x.test", "a@mail.test",
  };
  auto run = [&](bool smtp_check, ProberFactory factory) {
    auto [otx, orx] = twk_core::runtime::oneshot<RunOutcome>();
    auto [ttx, trx] = twk_core::runtime::unbounded_channel<Tick>();
    auto h = twk_core::runtime::spawn(rt.executor(), validation_task(addresses, resolver, std::move(otx), 3,
                                                                     std::move(ttx), smtp_check, std::move(factory)));
    auto outcome = twk_core::runtime::block_on(rt.executor(), orx.recv());
    return outcome;
  };

  auto outcome = run(false, {});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->valid, (std::vector<std::string>{"a@mail.test", "b@mail.test", "c@other.test", "d@plain.test",
                                                      "g@mail.test", "a@mail.test"}));
  EXPECT_EQ(outcome->invalid, (std::vector<EmailResult>{
                                  {"not an address", std::string(reason::kInvalidFormat), false},
                                  {"e@bare.test", std::string(reason::kNoMxRecords), false},
                                  {"f@missing.test", std::string(reason::kDomainDoesNotExist), false}}));
  EXPECT_EQ(outcome->total, addresses.size());
  EXPECT_EQ(outcome->dns_failed, 0u);
  EXPECT_FALSE(outcome->mailbox.has_value());

  // The mailbox check with a prober that finds port 25 blocked: the same
  // results, every kept address skipped.
  auto prober = twk_test::FakeProber::create();
  prober->port25_blocked(true);
  outcome = run(true, [prober] { return prober; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->valid.size(), 6u);
  EXPECT_EQ(*outcome->mailbox, (MailboxStats{0, 0, 0, 0, 6, true}));
}

}  // namespace
}  // namespace twk_desktop::components::views::processing
