// SystemMxResolver against a real dnsmasq on loopback, records given on its
// command line.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/resolver/system_resolver.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/dns_peer.h"

namespace twk_core::resolver {
namespace {

using Records = std::vector<MxRecord>;

// Each record kind comes from dnsmasq's command line, so every lookup below has a known answer.
TEST(DnsmasqResolver, RealServerAnswers) {
  // A missing program fails the test rather than skipping it.
  ASSERT_FALSE(twk_test::DnsmasqServer::program().empty()) << "dnsmasq (package dnsmasq-base) is not installed";
  twk_test::DnsmasqServer dns({
      "--mx-host=mail.test,mx1.mail.test,10",
      "--mx-host=mail.test,mx2.mail.test,20",
      "--host-record=mx1.mail.test,127.0.0.2",
      "--host-record=plain.test,127.0.0.3",
      "--host-record=plain6.test,::2",
      "--txt-record=bare.test,nothing here",
  });
  // The runtime first: the resolver's thread, which completes lookups on it,
  // is stopped before the runtime goes.
  runtime::Runtime rt(2);
  // Each lookup may try the one server twice, waiting up to 3 s each time.
  ResolverConfig cfg;
  cfg.servers = {{dns.address(), dns.port()}};
  cfg.timeout = std::chrono::milliseconds(3000);
  cfg.tries = 2;
  auto created = new_resolver(cfg);
  ASSERT_TRUE(created.ok()) << created.error().message;
  auto resolver = std::move(created).value();
  // Runs a lookup coroutine on the runtime and waits for its result on the test thread.
  auto lookup = [&](std::string domain) { return runtime::block_on(rt.executor(), resolver->lookup_mx(domain)); };

  const MxLookup mail = lookup("mail.test");
  ASSERT_TRUE(mail.ok());
  auto recs = *mail;
  // The two MX records may arrive in either order, so they are sorted by preference before
  // comparing; their names come back with a trailing dot.
  std::sort(recs.begin(), recs.end(), [](auto& a, auto& b) { return a.preference < b.preference; });
  EXPECT_EQ(recs, (Records{{"mx1.mail.test.", 10}, {"mx2.mail.test.", 20}}));
  EXPECT_EQ(lookup("mail.test."), mail);
  // A name with only an address record stands in for its own mail host at preference 0, for IPv4
  // and IPv6 alike.
  EXPECT_EQ(lookup("plain.test"), MxLookup(Records{{"plain.test", 0}}));
  EXPECT_EQ(lookup("plain6.test"), MxLookup(Records{{"plain6.test", 0}}));
  // A name with neither MX nor address records gives an empty list rather than an error.
  EXPECT_EQ(lookup("bare.test"), MxLookup(Records{}));
  EXPECT_EQ(lookup("missing.test"), MxLookup(MxLookupError::NoSuchDomain));
}

}  // namespace
}  // namespace twk_core::resolver
