// SystemMxResolver against a scripted name server on loopback: each case gets
// exactly the answers it needs, and the questions that reached the server are
// checked as well as the outcome.
#include <algorithm>
#include <chrono>
#include <thread>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "core/resolver/query_name.h"
#include "core/resolver/system_resolver.h"
#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"
#include "tests/support/dns_peer.h"

namespace twk_core::resolver {
namespace {

using namespace std::chrono_literals;
using twk_test::DnsQuestion;
using twk_test::DnsRecord;
using twk_test::DnsReply;
namespace t = twk_test::dns_type;

using Records = std::vector<MxRecord>;

// Answers from a fixed table; names not in it are NXDOMAIN.
class Zone {
 public:
  // Chainable; a later add with the same name and type replaces the earlier reply, and type 0
  // registers a reply for every type of that name that has no entry of its own.
  Zone& add(const std::string& name, std::uint16_t type, DnsReply reply) {
    replies_[{name, type}] = std::move(reply);
    return *this;
  }
  // Looks up the exact name and type first, then the name's type-0 entry, then falls back to
  // NXDOMAIN. For example, "servfail.test." asked for MX has no MX entry, so it gets the type-0
  // SERVFAIL reply.
  DnsReply operator()(const DnsQuestion& q) const {
    auto it = replies_.find({q.name, q.type});
    if (it != replies_.end()) return it->second;
    auto any = replies_.find({q.name, 0});
    return any != replies_.end() ? any->second : DnsReply::nxdomain();
  }

 private:
  // Keyed by the question name as it arrives, with its final dot, and the record type; type 0 is
  // the catch-all for a name.
  std::map<std::pair<std::string, std::uint16_t>, DnsReply> replies_;
};

// Each name scripts one outcome. "vanishing.test." has only an MX entry and no type-0 entry, so
// its A and AAAA questions fall through to NXDOMAIN.
Zone test_zone() {
  Zone z;
  // The MX records are given out of preference order. The expected outcome keeps this server
  // order, so the resolver must not sort them.
  z.add("order.test.", t::MX,
        DnsReply::records({DnsRecord::mx("order.test", 10, "b.test"), DnsRecord::mx("order.test", 5, "z.test"),
                           DnsRecord::mx("order.test", 10, "a.test")}));
  z.add("null.test.", t::MX, DnsReply::records({DnsRecord::mx("null.test", 0, ".")}));
  z.add("v4.test.", t::MX, DnsReply::nodata());
  z.add("v4.test.", t::A, DnsReply::records({DnsRecord::a("v4.test", "192.0.2.1")}));
  z.add("v4.test.", t::AAAA, DnsReply::nodata());
  z.add("v6.test.", t::MX, DnsReply::nodata());
  z.add("v6.test.", t::A, DnsReply::nodata());
  z.add("v6.test.", t::AAAA, DnsReply::records({DnsRecord::aaaa("v6.test", "2001:db8::1")}));
  z.add("bare.test.", 0, DnsReply::nodata());
  z.add("vanishing.test.", t::MX, DnsReply::nodata());  // addresses: NXDOMAIN
  z.add("addrfail.test.", t::MX, DnsReply::nodata());
  z.add("addrfail.test.", t::A, DnsReply::servfail());
  z.add("addrfail.test.", t::AAAA, DnsReply::servfail());
  z.add("servfail.test.", 0, DnsReply::servfail());
  z.add("refused.test.", 0, DnsReply::refused());
  z.add("alias.test.", t::MX, DnsReply::records({DnsRecord::cname("alias.test", "target.test")}));
  z.add("alias.test.", t::A, DnsReply::records({DnsRecord::a("alias.test", "192.0.2.7")}));
  z.add("alias.test.", t::AAAA, DnsReply::nodata());
  z.add("silent.test.", 0, DnsReply::silence());
  z.add(".", t::MX, DnsReply::records({DnsRecord::mx(".", 0, "mx.root.test")}));
  return z;
}

// One try per question, so each lookup puts each of its questions on the wire exactly once, which
// the question lists below rely on. If creation fails, the failure is recorded and nullptr is
// returned.
SharedResolver resolver_for(const twk_test::ScriptedDnsServer& server, std::chrono::milliseconds timeout) {
  ResolverConfig cfg;
  cfg.servers = {{server.address(), server.port()}};
  cfg.timeout = timeout;
  cfg.tries = 1;
  auto r = new_resolver(cfg);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : nullptr;
}

// The questions the server saw as "name TYPE": the first as it came, the rest
// sorted (the two address questions go out together in either order).
std::vector<std::string> asked(const twk_test::ScriptedDnsServer& server) {
  std::vector<std::string> out;
  for (const auto& q : server.questions())
    out.push_back(q.name + (q.type == t::MX ? " MX" : q.type == t::A ? " A" : q.type == t::AAAA ? " AAAA" : " ?"));
  // The size guard keeps begin()+1 inside the vector when no question arrived at all.
  if (out.size() > 1) std::sort(out.begin() + 1, out.end());
  return out;
}

class ScriptedResolver : public ::testing::Test {
 protected:
  // Every fixture test gets its own server with the full zone, so `asked(server_)` sees only that
  // test's questions.
  ScriptedResolver() : server_(test_zone()) {}

  SharedResolver make(std::chrono::milliseconds timeout = 3000ms) { return resolver_for(server_, timeout); }

  MxLookup lookup(const SharedResolver& r, std::string domain) {
    return runtime::block_on(rt_.executor(), r->lookup_mx(std::move(domain)));
  }

  twk_test::ScriptedDnsServer server_;
  runtime::Runtime rt_{2};
};

// Each case builds its own server and resolver rather than using the fixture's, so the questions
// checked belong to that case alone.
TEST_F(ScriptedResolver, OutcomesAndTheQuestionsBehindThem) {
  struct Case {
    std::string domain;
    MxLookup expected;
    std::vector<std::string> questions;  // the MX question first, the rest sorted
  };
  const Case cases[] = {
      {"order.test", Records{{"b.test.", 10}, {"z.test.", 5}, {"a.test.", 10}}, {"order.test. MX"}},
      {"null.test", Records{{".", 0}}, {"null.test. MX"}},
      {"nxdomain.test", MxLookupError::NoSuchDomain, {"nxdomain.test. MX"}},
      {"v4.test", Records{{"v4.test", 0}}, {"v4.test. MX", "v4.test. A", "v4.test. AAAA"}},
      {"v6.test.", Records{{"v6.test", 0}}, {"v6.test. MX", "v6.test. A", "v6.test. AAAA"}},
      {"bare.test", Records{}, {"bare.test. MX", "bare.test. A", "bare.test. AAAA"}},
      {"vanishing.test", Records{}, {"vanishing.test. MX", "vanishing.test. A", "vanishing.test. AAAA"}},
      {"addrfail.test", MxLookupError::LookupFailed, {"addrfail.test. MX", "addrfail.test. A", "addrfail.test. AAAA"}},
      {"servfail.test", MxLookupError::LookupFailed, {"servfail.test. MX"}},
      {"refused.test", MxLookupError::LookupFailed, {"refused.test. MX"}},
      // A CNAME alone counts as no MX records: the address lookup decides.
      {"alias.test", Records{{"alias.test", 0}}, {"alias.test. MX", "alias.test. A", "alias.test. AAAA"}},
      {"order.test..", Records{{"b.test.", 10}, {"z.test.", 5}, {"a.test.", 10}}, {"order.test. MX"}},
      // Nothing but dots is the root name, and the root is asked like any name.
      {".", Records{{"mx.root.test.", 0}}, {". MX"}},
      {"...", Records{{"mx.root.test.", 0}}, {". MX"}},
  };
  for (const auto& c : cases) {
    twk_test::ScriptedDnsServer server(test_zone());
    // The `<< c.domain` names the failing case in the test output.
    EXPECT_EQ(lookup(resolver_for(server, 3000ms), c.domain), c.expected) << c.domain;
    auto want = c.questions;
    // Sorted exactly as `asked` sorts, so the order in which the A and AAAA questions go out
    // cannot matter; a single-question list has nothing after its first entry and stays as is.
    std::sort(want.begin() + 1, want.end());
    EXPECT_EQ(asked(server), want) << c.domain;
  }
}

// With a 200 ms timeout and one try, the lookup must fail well inside the 3 s bound. The server
// must also see a single MX question and no address questions.
TEST_F(ScriptedResolver, SilentServerTimesOut) {
  auto r = make(200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookup(r, "silent.test"), MxLookup(MxLookupError::LookupFailed));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(asked(server_), std::vector<std::string>{"silent.test. MX"});
}

TEST_F(ScriptedResolver, EveryAttemptGetsTheSameTime) {
  // Two attempts of 300 ms each: about 600 ms in all, never the doubled
  // second attempt of c-ares's own retries (900 ms).
  ResolverConfig cfg;
  cfg.servers = {{server_.address(), server_.port()}};
  cfg.timeout = 300ms;
  cfg.tries = 2;
  auto r = std::move(new_resolver(cfg)).value();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookup(r, "silent.test"), MxLookup(MxLookupError::LookupFailed));
  const auto took = std::chrono::steady_clock::now() - start;
  // 550 to 850 ms brackets the expected 600 ms. The upper bound stays below the 900 ms a doubled
  // second attempt would take.
  EXPECT_GE(took, 550ms);
  EXPECT_LT(took, 850ms);
  // One MX question per attempt; nothing else is asked after a timed-out MX question.
  EXPECT_EQ(asked(server_), (std::vector<std::string>{"silent.test. MX", "silent.test. MX"}));
}

// The server answers NODATA to everything, so ".." is asked as the root for MX and then for its
// addresses, and ends with an empty record list.
TEST(RootName, WithoutMxRecordsItsAddressesAreAskedToo) {
  twk_test::ScriptedDnsServer server([](const DnsQuestion&) { return DnsReply::nodata(); });
  runtime::Runtime rt(1);
  auto r = resolver_for(server, 3000ms);
  EXPECT_EQ(runtime::block_on(rt.executor(), r->lookup_mx("..")), MxLookup(Records{}));
  EXPECT_EQ(asked(server), (std::vector<std::string>{". MX", ". A", ". AAAA"}));
}

TEST_F(ScriptedResolver, HostsFileAnswersTheAddressLookup) {
  // "localhost" is in every hosts file; the server has no MX for it and never
  // answers an address question, so only the hosts file can give the record.
  twk_test::ScriptedDnsServer server([](const DnsQuestion& q) {
    return q.type == t::MX ? DnsReply::nodata() : DnsReply::silence();
  });
  auto r = resolver_for(server, 2000ms);
  for (std::string domain : {"localhost", "localhost.", "LocalHost"})
    EXPECT_EQ(lookup(r, domain), MxLookup(Records{{std::string(strip_final_dots(domain)), 0}})) << domain;
  // Only MX questions may reach the server, since any address question would be met with silence.
  for (const auto& q : server.questions()) EXPECT_EQ(q.type, t::MX) << q.name;
}

TEST_F(ScriptedResolver, NamesThatCannotBeAskedSendNothing) {
  auto r = make();
  // Each name breaks a DNS length or label rule: a 64-character label exceeds the 63 limit,
  // "a..test" and ".a.test" contain an empty label, and 300 characters exceeds the 255 total.
  const std::string bad_names[] = {std::string(64, 'x') + ".test", "a..test", std::string(300, 'a'), ".a.test"};
  for (const auto& bad : bad_names)
    EXPECT_EQ(lookup(r, bad), MxLookup(MxLookupError::LookupFailed)) << bad.substr(0, 20);
  EXPECT_TRUE(server_.questions().empty());
}

// 200 lookups are spawned before any is joined, so all of them are pending on the resolver
// together, alternating between a success and an NXDOMAIN.
TEST_F(ScriptedResolver, ManyLookupsInFlightAtOnce) {
  auto r = make();
  auto all = [](SharedResolver res) -> runtime::Task<int> {
    std::vector<runtime::JoinHandle<MxLookup>> handles;
    auto ex = co_await runtime::asio::this_coro::executor;
    for (int i = 0; i < 200; ++i)
      handles.push_back(runtime::spawn(ex, res->lookup_mx(i % 2 == 0 ? "order.test" : "nxdomain.test")));
    int right = 0;
    for (int i = 0; i < 200; ++i) {
      auto got = co_await handles[static_cast<std::size_t>(i)].join();
      if (i % 2 == 0) {
        // Every "order.test" lookup must return all three of its MX records.
        right += got.ok() && got->size() == 3;
      } else {
        right += got == MxLookup(MxLookupError::NoSuchDomain);
      }
    }
    co_return right;
  };
  EXPECT_EQ(runtime::block_on(rt_.executor(), all(r)), 200);
  // Neither name leads to address questions, so exactly one question per lookup, 200 in all,
  // reaches the server.
  EXPECT_EQ(server_.questions().size(), 200u);
}

TEST_F(ScriptedResolver, CancelledWaiterIsReleasedAtOnce) {
  auto r = make(5000ms);
  const auto start = std::chrono::steady_clock::now();
  // The 100 ms deadline runs out long before the 5 s resolver timeout, so `with_deadline` cancels
  // the lookup and yields nullopt.
  auto got = runtime::block_on(rt_.executor(), runtime::with_deadline(r->lookup_mx("silent.test"), 100ms));
  EXPECT_FALSE(got.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The resolver still serves later lookups.
  EXPECT_EQ(lookup(r, "null.test"), MxLookup(Records{{".", 0}}));
}

TEST_F(ScriptedResolver, DestroyingTheResolverEndsPendingLookups) {
  // The 10 s timeout is far beyond the 3 s bound below, so only the destructor can end the lookup
  // in time.
  auto r = make(10000ms);
  auto handle = runtime::spawn(rt_.executor(), r->lookup_mx("silent.test"));
  // Wait until the question is on the wire, then drop the last handle.
  const auto until = std::chrono::steady_clock::now() + 5s;
  // Polls every 5 ms for up to 5 s, so the reset happens while the query is pending on the
  // resolver's thread rather than still queued.
  while (server_.questions().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(server_.questions().empty());
  const auto start = std::chrono::steady_clock::now();
  // Drops the test's reference to the resolver while the spawned lookup is still pending.
  r.reset();
  EXPECT_EQ(runtime::block_on(rt_.executor(), handle.join()), MxLookup(MxLookupError::LookupFailed));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The silent server is listed first; after its 200 ms timeout the same question goes to the second
// server, and each server sees it once.
TEST(ResolverServers, ASilentServerIsPassedOverForTheNext) {
  twk_test::ScriptedDnsServer silent([](const DnsQuestion&) { return DnsReply::silence(); });
  twk_test::ScriptedDnsServer answering(test_zone());
  ResolverConfig cfg;
  cfg.servers = {{silent.address(), silent.port()}, {answering.address(), answering.port()}};
  cfg.timeout = 200ms;
  cfg.tries = 1;
  runtime::Runtime rt(1);  // outlives the resolver's thread
  auto r = std::move(new_resolver(cfg)).value();
  EXPECT_EQ(runtime::block_on(rt.executor(), r->lookup_mx("null.test")), MxLookup(Records{{".", 0}}));
  EXPECT_EQ(asked(silent), std::vector<std::string>{"null.test. MX"});
  EXPECT_EQ(asked(answering), std::vector<std::string>{"null.test. MX"});
}

TEST(ResolverConfigErrors, BadServerAddressIsASystemError) {
  ResolverConfig cfg;
  // The server address does not parse, so creation must fail.
  cfg.servers = {{"not-an-address", 53}};
  auto r = new_resolver(cfg);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::System);
  // `rfind(prefix, 0) == 0` checks that the message begins with the prefix.
  EXPECT_EQ(r.error().message.rfind("failed to init system resolver: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace twk_core::resolver
