// The session loop against scripted peers on loopback: which hosts it tries,
// how many connections a batch needs, permits, failed hosts, reconnects and
// the session time-out. Mail hosts are names that a table lookup maps to
// loopback ports, so several "hosts" run side by side.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "core/smtp/session_loop.h"
#include "tests/support/smtp_peer.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using twk_test::ScriptedSmtpPeer;
using twk_test::simple_mta;
using twk_test::SmtpScript;
using S = MailboxStatus;
using Endpoint = boost::asio::ip::tcp::endpoint;

struct LookupLog {
  std::mutex mutex;
  std::vector<std::string> hosts;
};

using Table = std::map<std::string, std::vector<Endpoint>>;

runtime::Task<std::vector<Endpoint>> lookup_in(Table table, std::shared_ptr<LookupLog> log, std::string host) {
  {
    std::lock_guard lock(log->mutex);
    log->hosts.push_back(host);
  }
  auto it = table.find(host);
  co_return it == table.end() ? std::vector<Endpoint>{} : it->second;
}

Endpoint loopback(std::uint16_t port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

// A port on which nothing listens: connections are refused.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A listener that never accepts, its backlog filled, so a new connect hangs.
class HangingListener {
 public:
  HangingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
  }
  ~HangingListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

struct Harness {
  runtime::Runtime rt{2};
  std::shared_ptr<LookupLog> log = std::make_shared<LookupLog>();
  SharedSmtpProber prober;

  explicit Harness(Table table, std::function<void(SmtpProbeConfig&)> tweak = {}) {
    SmtpProbeConfig c;
    c.allow_private_addresses = true;
    c.connect_timeout = 3s;
    c.command_timeout = 5s;
    c.mx_stagger = 50ms;
    c.reconnect_pause = 10ms;
    c.host_lookup = [table = std::move(table), log = log](std::string host, std::uint16_t) {
      return lookup_in(table, log, std::move(host));
    };
    if (tweak) tweak(c);
    prober = new_prober(std::move(c));
  }

  std::vector<DomainProbeResult> run(std::vector<DomainJob> jobs) {
    return runtime::block_on(rt.executor(), verify_jobs_body(prober, std::move(jobs)));
  }
  std::vector<std::string> looked_up() {
    std::lock_guard lock(log->mutex);
    return log->hosts;
  }
};

std::string accept_all(const std::string& a) {
  return a.rfind("tw-verify-", 0) == 0 ? "550 5.1.1 unknown\r\n" : "250 ok\r\n";
}

TEST(SessionLoop, NothingToDoNeedsNoConnection) {
  Harness h({});
  EXPECT_TRUE(h.run({}).empty());
  const auto r = h.run({DomainJob{"a.test", {"mx.a.test"}, {}}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].statuses.empty());
  EXPECT_FALSE(r[0].session_opened);
  EXPECT_EQ(r[0].severity, 0);
  EXPECT_TRUE(h.looked_up().empty());
}

TEST(SessionLoop, JobsSharingAHostShareOneConnection) {
  ScriptedSmtpPeer mx({simple_mta(accept_all)});
  Harness h({{"mx.shared.test", {loopback(mx.port())}}});
  const auto r = h.run({DomainJob{"a.test", {"MX.Shared.test."}, {"x@a.test"}},
                        DomainJob{"b.test", {" mx.shared.test"}, {"y@b.test"}}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].statuses, std::vector{S::Accepted});
  EXPECT_EQ(r[1].statuses, std::vector{S::Accepted});
  EXPECT_TRUE(r[0].session_opened && r[1].session_opened);
  EXPECT_TRUE(mx.wait_for_connections(1));
  EXPECT_EQ(mx.accepted(), 1u);
  std::vector<std::string> lines;
  const auto transcripts = mx.transcripts();
  for (const auto& l : transcripts[0].lines) lines.push_back(twk_test::mask_catch_all(l));
  EXPECT_EQ(lines, (std::vector<std::string>{"EHLO [127.0.0.1]", "MAIL FROM:<>", "RCPT TO:<*@a.test>",
                                             "RCPT TO:<x@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<*@b.test>",
                                             "RCPT TO:<y@b.test>", "QUIT"}));
  EXPECT_TRUE(h.prober->port25_reachable());
  EXPECT_EQ(h.prober->host_semaphore("mx.shared.test")->available(), 3u);
}

TEST(SessionLoop, OnlyTheFirstTwoDistinctHostsAreTried) {
  const auto refused = closed_port();
  Harness h({{"mx1.test", {loopback(refused)}}, {"mx2.test", {loopback(refused)}}, {"mx3.test", {loopback(refused)}}});
  const auto r = h.run({DomainJob{"a.test", {"MX1.test", "mx1.test.", "mx2.test", "mx3.test"}, {"x@a.test"}}});
  EXPECT_EQ(r[0].statuses, std::vector{S::NoMailHost});
  EXPECT_EQ(r[0].failed_hosts, (std::vector<std::string>{"mx1.test", "mx2.test"}));
  EXPECT_EQ(r[0].severity, 0);
  EXPECT_FALSE(r[0].session_opened);
  auto tried = h.looked_up();
  std::sort(tried.begin(), tried.end());
  EXPECT_EQ(tried, (std::vector<std::string>{"mx1.test", "mx2.test"}));
  EXPECT_TRUE(h.prober->is_failed_host("mx1.test"));
  EXPECT_FALSE(h.prober->port25_reachable());

  // A later job whose hosts have all failed gets 7 without another attempt.
  const auto again = h.run({DomainJob{"b.test", {"mx2.test", "mx1.test"}, {"y@b.test"}}});
  EXPECT_EQ(again[0].statuses, std::vector{S::NoMailHost});
  EXPECT_TRUE(again[0].failed_hosts.empty());
  EXPECT_EQ(h.looked_up().size(), 2u);
}

TEST(SessionLoop, UnresolvedHostsAreNotReportedAsFailedProviders) {
  ScriptedSmtpPeer mx({simple_mta(accept_all)});
  Harness h({{"mx2.test", {loopback(mx.port())}}});
  const auto r = h.run({DomainJob{"a.test", {"nowhere.test", "mx2.test"}, {"x@a.test"}}});
  EXPECT_EQ(r[0].statuses, std::vector{S::Accepted});
  EXPECT_TRUE(r[0].failed_hosts.empty());
  EXPECT_TRUE(h.prober->is_failed_host("nowhere.test"));
}

TEST(SessionLoop, TheSecondHostWinsWhenTheFirstHangs) {
  HangingListener hang;
  // Free permits of both hosts while the session on the second one runs.
  std::atomic<SmtpProber*> seen_prober{nullptr};
  std::atomic<int> free1{-1}, free2{-1};
  ScriptedSmtpPeer mx2({SmtpScript()
                            .send("220 hi\r\n")
                            .reply("EHLO [127.0.0.1]", "250 ok\r\n")
                            .notify([&] {
                              free1 = static_cast<int>(seen_prober.load()->host_semaphore("mx1.test")->available());
                              free2 = static_cast<int>(seen_prober.load()->host_semaphore("mx2.test")->available());
                            })
                            .respond([](const std::string& line) -> SmtpScript::Answer {
                              if (line == "QUIT") return {"221 bye\r\n", true};
                              if (line.rfind("RCPT TO:<tw-verify-", 0) == 0) return {"550 5.1.1 unknown\r\n"};
                              return {"250 ok\r\n"};
                            })});
  Harness h({{"mx1.test", {loopback(hang.port())}}, {"mx2.test", {loopback(mx2.port())}}},
            [](SmtpProbeConfig& c) { c.per_host_concurrency = 1; });
  seen_prober = h.prober.get();
  const auto r = h.run({DomainJob{"a.test", {"mx1.test", "mx2.test"}, {"x@a.test"}}});
  EXPECT_EQ(r[0].statuses, std::vector{S::Accepted});
  EXPECT_TRUE(r[0].failed_hosts.empty());
  EXPECT_FALSE(h.prober->is_failed_host("mx1.test"));
  EXPECT_EQ(mx2.accepted(), 1u);
  // During the session only the connected host's permit was held.
  EXPECT_EQ(free1.load(), 1);
  EXPECT_EQ(free2.load(), 0);
  // Both permits are back: the primary's was given back before the second's was taken.
  EXPECT_EQ(h.prober->host_semaphore("mx1.test")->available(), 1u);
  EXPECT_EQ(h.prober->host_semaphore("mx2.test")->available(), 1u);
}

TEST(SessionLoop, RejectionLimitReconnectsAndCarriesOn) {
  // Every address refused: the first connection ends asking for a reconnect after
  // max_rejections answers; the next one goes on with the next address. The
  // host accepts nothing that could vouch: every refusal is asked again later.
  ScriptedSmtpPeer mx({simple_mta([](const std::string&) { return "550 5.1.1 unknown\r\n"; })}, false, true);
  Harness h({{"mx.test", {loopback(mx.port())}}}, [](SmtpProbeConfig& c) { c.max_rejections = 3; });
  std::vector<std::string> addrs;
  for (int i = 0; i < 5; ++i) addrs.push_back("u" + std::to_string(i) + "@a.test");
  const auto r = h.run({DomainJob{"a.test", {"mx.test"}, addrs}});
  EXPECT_EQ(r[0].statuses, std::vector<S>(5, S::TempFailure));
  EXPECT_EQ(r[0].severity, 0);
  // Catch-all test + 2 addresses, then 3 addresses, then 0: the last connection
  // starts no transaction because the job is done before it.
  EXPECT_TRUE(mx.wait_for_connections(2));
  EXPECT_EQ(mx.accepted(), 2u);
}

TEST(SessionLoop, SessionTimeOutLeavesTemporaryFailures) {
  ScriptedSmtpPeer mx({SmtpScript().send("220 hi\r\n").reply("EHLO [127.0.0.1]", "250 ok\r\n").stay_silent()});
  Harness h({{"mx.test", {loopback(mx.port())}}}, [](SmtpProbeConfig& c) { c.session_timeout = 300ms; });
  const auto r = h.run({DomainJob{"a.test", {"mx.test"}, {"x@a.test", "y@a.test"}}});
  EXPECT_EQ(r[0].statuses, (std::vector{S::TempFailure, S::TempFailure}));
  EXPECT_EQ(r[0].severity, 1);
  EXPECT_TRUE(r[0].session_opened);
  EXPECT_TRUE(mx.wait_for_connections(1));
  EXPECT_EQ(mx.transcripts()[0].lines, (std::vector<std::string>{"EHLO [127.0.0.1]", "MAIL FROM:<>"}));
}

TEST(SessionLoop, ProtocolErrorVoidsRefusalsAndGivesUp) {
  ScriptedSmtpPeer mx({SmtpScript()
                           .send("220 hi\r\n")
                           .reply("EHLO [127.0.0.1]", "250 ok\r\n")
                           .reply("MAIL FROM:<>", "250 ok\r\n")
                           .expect_any()
                           .send("550 5.1.1 unknown\r\n")  // the catch-all test
                           .reply("RCPT TO:<x@a.test>", "550 5.1.1 unknown\r\n")
                           .reply("RCPT TO:<y@a.test>", "25 broken\r\n")});
  Harness h({{"mx.test", {loopback(mx.port())}}});
  const auto r = h.run({DomainJob{"a.test", {"mx.test"}, {"x@a.test", "y@a.test"}}});
  EXPECT_EQ(r[0].statuses, (std::vector{S::Inconclusive, S::Inconclusive}));
  EXPECT_EQ(r[0].severity, 2);
}

// The engine's second and last attempt: the addresses never answered come
// first, then each refusal held in the first attempt in a transaction of its
// own, beside the re-test of an acceptance, so that a limit that ends the
// session cuts as little as it can. Statuses come back in the request's order.
TEST(SessionLoop, TheLastAttemptAsksHeldRefusalsLastEachBesideAVouch) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const auto unknown = [](const std::string& a) { return "550 5.1.1 <" + a + ">: unknown\r\n"; };
  const auto is_good = [](const std::string& a) { return a.rfind("ok", 0) == 0; };
  ScriptedSmtpPeer mx({simple_mta([&](const std::string& a) -> std::string {
                         if (a == "bad1@a.test") return unknown(a) + closing;  // an error limit
                         return is_good(a) ? "250 ok\r\n" : unknown(a);
                       }),
                       simple_mta([&](const std::string& a) { return is_good(a) ? "250 ok\r\n" : unknown(a); })});
  Harness h({{"mx.test", {loopback(mx.port())}}});
  const std::vector<std::string> first{"ok1@a.test", "bad1@a.test", "bad2@a.test", "ok2@a.test", "bad3@a.test"};
  const auto r1 = h.run({DomainJob{"a.test", {"mx.test"}, first}});
  EXPECT_EQ(r1[0].statuses, std::vector<S>({S::Accepted, S::TempFailure, S::TempFailure, S::TempFailure,
                                            S::TempFailure}));
  // What the engine asks again: the statuses 6, in list order.
  const std::vector<std::string> again(first.begin() + 1, first.end());
  const auto r2 = h.run({DomainJob{"a.test", {"mx.test"}, again, true}});
  EXPECT_EQ(r2[0].statuses, std::vector<S>({S::NoSuchMailbox, S::NoSuchMailbox, S::Accepted, S::NoSuchMailbox}));
  ASSERT_TRUE(mx.wait_for_connections(2));
  EXPECT_EQ(mx.transcripts()[1].lines,
            (std::vector<std::string>{"EHLO [127.0.0.1]", "MAIL FROM:<>", "RCPT TO:<bad2@a.test>",
                                      "RCPT TO:<ok1@a.test>", "RCPT TO:<ok2@a.test>", "RCPT TO:<bad3@a.test>",
                                      "RCPT TO:<ok2@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<bad1@a.test>",
                                      "RCPT TO:<ok2@a.test>", "QUIT"}));
}

// Postfix in its stress mode (hard error limit 1): the catch-all test's own
// refusal is followed, in the same write, by "421 ... too many errors" and the
// connection closes. The batch is a temporary failure to come back to, not a
// broken server whose refusals are void. So it is after an address's refusal,
// however the 421 is cut into segments: nothing vouched for the refusal, so it
// is asked again too.
TEST(SessionLoop, AClosingReplyAfterARefusalIsATemporaryFailure) {
  const std::string refusal = "550 5.1.1 unknown\r\n";
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const auto opened = [] {
    return SmtpScript().send("220 hi\r\n").reply("EHLO [127.0.0.1]", "250 ok\r\n").reply("MAIL FROM:<>", "250 ok\r\n");
  };
  {
    SCOPED_TRACE("after the catch-all test's refusal");
    ScriptedSmtpPeer mx({opened().expect_any().send(refusal + closing).close()});
    Harness h({{"mx.test", {loopback(mx.port())}}});
    const auto r = h.run({DomainJob{"a.test", {"mx.test"}, {"x@a.test", "y@a.test"}}});
    EXPECT_EQ(r[0].statuses, (std::vector{S::TempFailure, S::TempFailure}));
    EXPECT_EQ(r[0].severity, 1);
  }
  for (const auto& pieces : twk_test::closing_cuts(refusal)) {
    SCOPED_TRACE("after an address's refusal; the first piece: " + pieces.front());
    ScriptedSmtpPeer mx(
        {opened().expect_any().send(refusal).expect("RCPT TO:<x@a.test>").send_split(pieces, 200ms).close()});
    Harness h({{"mx.test", {loopback(mx.port())}}});
    const auto r = h.run({DomainJob{"a.test", {"mx.test"}, {"x@a.test", "y@a.test"}}});
    EXPECT_EQ(r[0].statuses, (std::vector{S::TempFailure, S::TempFailure}));
    EXPECT_EQ(r[0].severity, 1);
  }
}

// One accepted address, refusals each vouched for by its re-test, then the
// server ends the session before the last one's re-test: that one is no
// evidence.
TEST(SessionLoop, ARefusalThatTheReTestNeverConfirmedIsNoBounce) {
  for (const auto& job : twk_test::refusal_jobs()) {
    for (const auto& e : twk_test::refusal_endings()) {
      SCOPED_TRACE(job.label() + ", " + e.name);
      std::vector<std::string> addrs;
      for (std::size_t i = 1; i <= job.addresses; ++i) addrs.push_back("u" + std::to_string(i) + "@a.test");
      ScriptedSmtpPeer mx({twk_test::refusing_after_first(addrs, job.refusals, e.ending)});
      Harness h({{"mx.test", {loopback(mx.port())}}}, [&](SmtpProbeConfig& c) {
        c.command_timeout = e.reply_timeout;
        if (e.session_deadline) c.session_timeout = *e.session_deadline;
      });
      const auto r = h.run({DomainJob{"a.test", {"mx.test"}, addrs}});
      // The refusal that nothing vouched for is asked again later, as the
      // addresses never asked are.
      std::vector<S> want{S::Accepted};
      want.resize(job.refusals, S::NoSuchMailbox);
      want.resize(job.refusals + 1, S::TempFailure);
      want.resize(job.addresses, S::TempFailure);
      EXPECT_EQ(r[0].statuses, want);
      // A 421, also to the re-test, is the server ending the session early.
      EXPECT_EQ(r[0].severity, 1);
      EXPECT_EQ(mx.accepted(), 1u);
    }
  }
}

// A server that has sent 421 has ended the session whatever bytes follow:
// no QUIT fails, the refusal read before stands, and the other job of the
// session is a temporary failure, not given up.
TEST(SessionLoop, BytesAfterAClosingReplyChangeNothing) {
  for (const auto& c : twk_test::closing_with_tails()) {
    SCOPED_TRACE(c.name);
    ScriptedSmtpPeer mx({c.script});
    Harness h({{"mx.test", {loopback(mx.port())}}});
    const auto r = h.run({DomainJob{"a.test", {"mx.test"}, {"a1@a.test", "a2@a.test"}},
                          DomainJob{"b.test", {"mx.test"}, {"b1@b.test"}}});
    EXPECT_EQ(r[0].statuses, (std::vector{S::Accepted, c.vouched ? S::NoSuchMailbox : S::TempFailure}));
    EXPECT_EQ(r[1].statuses, std::vector{S::TempFailure});
    EXPECT_EQ(r[0].severity, 1);
    EXPECT_EQ(r[1].severity, 1);
    ASSERT_TRUE(mx.wait_for_connections(1));
    const auto lines = mx.transcripts()[0].lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
  }
}

}  // namespace
}  // namespace twk_core::smtp

namespace twk_core::smtp {
namespace {

TEST(SessionLoop, CancelClosesTheConnectionWithoutQuitAndGivesThePermitBack) {
  std::promise<void> mail_sent;
  ScriptedSmtpPeer mx({SmtpScript()
                           .send("220 hi\r\n")
                           .reply("EHLO [127.0.0.1]", "250 ok\r\n")
                           .expect("MAIL FROM:<>")
                           .notify([&] { mail_sent.set_value(); })
                           .stay_silent()});
  Harness h({{"mx.test", {loopback(mx.port())}}});
  auto task = runtime::spawn(h.rt.executor(),
                             verify_jobs_body(h.prober, {DomainJob{"a.test", {"mx.test"}, {"x@a.test"}}}));
  ASSERT_EQ(mail_sent.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(h.prober->host_semaphore("mx.test")->available(), 2u);
  task.abort();
  EXPECT_THROW(runtime::block_on(h.rt.executor(), task.join()), runtime::TaskAborted);
  // The client side closed at once: the peer's silent wait ends with the close.
  ASSERT_TRUE(mx.wait_for_connections(1, 5s));
  const auto t = mx.transcripts()[0];
  EXPECT_TRUE(t.closed_by_client);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"EHLO [127.0.0.1]", "MAIL FROM:<>"}));
  EXPECT_EQ(h.prober->host_semaphore("mx.test")->available(), 3u);
}

}  // namespace
}  // namespace twk_core::smtp
