// The SMTP conversation against the scripted peer: exact command sequences,
// the ends and when QUIT follows them, transactions, the catch-all test, the
// re-test, and addresses that must never reach the wire.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"
#include "core/smtp/conversation.h"
#include "core/smtp/evidence.h"
#include "core/smtp/smtp_args.h"
#include "core/smtp/status_map.h"
#include "core/util/unicode.h"
#include "tests/support/smtp_peer.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using twk_test::ScriptedSmtpPeer;
using twk_test::simple_mta;
using twk_test::SmtpScript;
using Lines = std::vector<std::string>;
using K = AnswerKind;
using C = ReplyCategory;

using TestHost = twk_test::TestConversationHost;

struct Outcome {
  SmtpResult<SessionEnd> end;
  Lines lines;  // what the client sent, catch-all names shown as "*"
  std::vector<JobState> states;
};

// The states are made as the session loop makes them: a requeued job is the
// last attempt; `alone_from` gives, per job, where its held refusals begin.
Outcome converse(SmtpScript script, TestHost& host, const std::vector<DomainJob>& jobs,
                 std::optional<std::vector<std::size_t>> served = std::nullopt,
                 std::optional<std::chrono::milliseconds> deadline = std::nullopt,
                 std::vector<std::size_t> alone_from = {}) {
  ScriptedSmtpPeer peer({std::move(script)});
  runtime::Runtime rt(2);
  Outcome out{SessionEnd::Unexpected, {}, {}};
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    out.states.push_back(JobState::make(jobs[j], {"mx.test"}));
    out.states.back().final_attempt = jobs[j].requeued;
    if (j < alone_from.size()) out.states.back().alone_from = alone_from[j];
  }
  std::vector<std::size_t> positions;
  if (served) {
    positions = *served;
  } else {
    for (std::size_t i = 0; i < jobs.size(); ++i) positions.push_back(i);
  }
  TcpStream s(rt.executor());
  s.connect({boost::asio::ip::make_address(peer.address()), peer.port()});
  auto task = run_conversation(host, std::move(s), out.states, positions);
  if (deadline) {
    auto r = runtime::block_on(rt.executor(), runtime::with_deadline(std::move(task), *deadline));
    out.end = r ? *r : SmtpResult<SessionEnd>(SmtpError::Transport);
  } else {
    out.end = runtime::block_on(rt.executor(), std::move(task));
  }
  EXPECT_TRUE(peer.wait_for_connections(1));
  const auto t = peer.transcripts().at(0);
  for (const auto& m : t.mismatches) ADD_FAILURE() << m;
  for (const auto& l : t.lines) out.lines.push_back(twk_test::mask_catch_all(l));
  return out;
}

std::vector<std::string> addresses(const std::string& domain, int n, const std::string& stem = "u") {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i) + "@" + domain);
  return out;
}

Lines rcpts(const std::vector<std::string>& addrs, std::size_t from, std::size_t to) {
  Lines out;
  for (std::size_t i = from; i < to; ++i) out.push_back("RCPT TO:<" + addrs[i] + ">");
  return out;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kEhlo = "EHLO [127.0.0.1]";

// A server that greets and accepts EHLO and MAIL FROM; the rest is the caller's.
SmtpScript through_mail_from() {
  return SmtpScript().send("220 hi\r\n").reply(kEhlo, "250 ok\r\n").reply("MAIL FROM:<>", "250 ok\r\n");
}

TEST(Conversation, EmptyServedListGreetsAndQuits) {
  TestHost host;
  const std::vector<DomainJob> jobs{{"a.test", {"mx.test"}, {"x@a.test"}}};
  auto o = converse(simple_mta([](auto&) { return "250 ok\r\n"; }), host, jobs, std::vector<std::size_t>{});
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(o.lines, (Lines{kEhlo, "QUIT"}));
  EXPECT_FALSE(o.states[0].session_opened);
}

TEST(Conversation, OpeningStages) {
  struct Row {
    const char* name;
    SmtpScript script;
    SmtpResult<SessionEnd> end;
    Lines lines;
  };
  const Row rows[] = {
      {"554 greeting", SmtpScript().send("554 go away\r\n").reply("QUIT", "221 bye\r\n"),
       SessionEnd::Permanent, {"QUIT"}},
      {"554 greeting, QUIT not 221", SmtpScript().send("554 go away\r\n").reply("QUIT", "250 eh\r\n"),
       SessionEnd::Unexpected, {"QUIT"}},
      // The server that answers 421 has ended the session: no QUIT follows.
      {"421 greeting", SmtpScript().send("421 busy\r\n"), SessionEnd::Temporary, {}},
      {"greeting 300", SmtpScript().send("300 what\r\n").reply("QUIT", "221 bye\r\n"),
       SessionEnd::Unexpected, {"QUIT"}},
      {"EHLO 501: no HELO",
       SmtpScript().send("220 hi\r\n").reply(kEhlo, "501 syntax\r\n").reply("QUIT", "221 bye\r\n"),
       SessionEnd::Permanent, {kEhlo, "QUIT"}},
      {"EHLO 502 then HELO 250",
       SmtpScript()
           .send("220 hi\r\n")
           .reply(kEhlo, "502 no\r\n")
           .reply("HELO [127.0.0.1]", "250 hello\r\n")
           .reply("QUIT", "221 bye\r\n"),
       SessionEnd::Finished, {kEhlo, "HELO [127.0.0.1]", "QUIT"}},
      {"EHLO 500 then HELO 451",
       SmtpScript()
           .send("220 hi\r\n")
           .reply(kEhlo, "500 what\r\n")
           .reply("HELO [127.0.0.1]", "451 later\r\n")
           .reply("QUIT", "221 bye\r\n"),
       SessionEnd::Temporary, {kEhlo, "HELO [127.0.0.1]", "QUIT"}},
      {"malformed greeting: no QUIT", SmtpScript().send("22 hi\r\n"), SmtpError::Protocol, {}},
      {"closed after greeting", SmtpScript().send("220 hi\r\n").close(), SmtpError::Transport, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    auto o = converse(r.script, host, {}, std::vector<std::size_t>{});
    EXPECT_EQ(o.end, r.end);
    EXPECT_EQ(o.lines, r.lines);
  }
}

TEST(Conversation, LaterStageEndsAndWhenQuitFollows) {
  const std::string ok = "250 ok\r\n", bye = "221 bye\r\n";
  const auto opened = [&] { return SmtpScript().send("220 hi\r\n").reply(kEhlo, ok); };
  const std::string a = "RCPT TO:<a@p.test>", test = "RCPT TO:<*@p.test>";
  struct Row {
    const char* name;
    SmtpScript script;
    bool known;  // the domain's catch-all state is already known
    std::size_t max_rejections;
    SmtpResult<SessionEnd> end;
    Lines lines;
  };
  const Row rows[] = {
      {"MAIL FROM 421: no QUIT", opened().reply("MAIL FROM:<>", "421 4.3.2 closing\r\n"), true, 10,
       SessionEnd::Temporary, {kEhlo, "MAIL FROM:<>"}},
      {"MAIL FROM 553", opened().reply("MAIL FROM:<>", "553 5.7.1 sender refused\r\n").reply("QUIT", bye),
       true, 10, SessionEnd::Permanent, {kEhlo, "MAIL FROM:<>", "QUIT"}},
      {"RSET 421: no QUIT", opened().reply("MAIL FROM:<>", ok).reply(a, ok).reply("RSET", "421 closing\r\n"),
       true, 10, SessionEnd::Temporary, {kEhlo, "MAIL FROM:<>", a, "RSET"}},
      {"RSET 354", opened().reply("MAIL FROM:<>", ok).reply(a, ok).reply("RSET", "354 what\r\n").reply("QUIT", bye),
       true, 10, SessionEnd::Unexpected, {kEhlo, "MAIL FROM:<>", a, "RSET", "QUIT"}},
      {"too many recipients to the first RCPT",
       opened().reply("MAIL FROM:<>", ok).reply(a, "452 4.5.3 Too many recipients\r\n").reply("QUIT", bye), true,
       10, SessionEnd::Temporary, {kEhlo, "MAIL FROM:<>", a, "QUIT"}},
      {"421 to the catch-all test: no QUIT",
       opened().reply("MAIL FROM:<>", ok).expect_any().send("421 4.3.2 closing\r\n"), false, 10,
       SessionEnd::Temporary, {kEhlo, "MAIL FROM:<>", test}},
      // The test is the one unaccepted answer allowed: the next transaction start reconnects.
      {"reconnect whose QUIT is not 221",
       opened().reply("MAIL FROM:<>", ok).expect_any().send("550 5.1.1 unknown\r\n").reply("QUIT", ok), false, 1,
       SessionEnd::Unexpected, {kEhlo, "MAIL FROM:<>", test, "QUIT"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    host.config.max_rejections = r.max_rejections;
    if (r.known) host.record_domain_state("p.test", DomainState::RejectsUnknown);
    const std::vector<DomainJob> jobs{{"p.test", {"mx.test"}, {"a@p.test"}},
                                      {"p.test", {"mx.test"}, {"b@p.test"}}};
    auto o = converse(r.script, host, jobs);
    EXPECT_EQ(o.end, r.end);
    EXPECT_EQ(o.lines, r.lines);
  }
}

TEST(Conversation, FortyFiveAddressesInThreeTransactions) {
  TestHost host;
  host.record_domain_state("A.test", DomainState::RejectsUnknown);
  const auto addrs = addresses("a.test", 45);
  const std::vector<DomainJob> jobs{{"a.test", {"mx.test"}, addrs}};
  auto o = converse(simple_mta([](auto&) { return "250 2.1.5 ok\r\n"; }), host, jobs);
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, rcpts(addrs, 0, 20), {"RSET", "MAIL FROM:<>"},
                             rcpts(addrs, 20, 40), {"RSET", "MAIL FROM:<>"}, rcpts(addrs, 40, 45),
                             {"QUIT"}}));
  const auto& s = o.states[0];
  EXPECT_EQ(s.status, MailboxStatus::Inconclusive);  // covers only unanswered addresses: none
  EXPECT_EQ(s.next_address, 45u);
  EXPECT_TRUE(s.session_opened);
  for (const auto& a : s.answers) EXPECT_EQ(a, (AddressAnswer{K::ByCode, C::RecipientOk}));
}

TEST(Conversation, CatchAllDomainIsRecordedAndNeverReTested) {
  TestHost host;
  // One accepted address, then three refusals: on a catch-all domain no re-test follows.
  const std::vector<std::string> addrs{"ok@b.test", "no1@b.test", "no2@b.test", "no3@b.test"};
  const std::vector<DomainJob> jobs{{"b.test", {"mx.test"}, addrs}};
  auto o = converse(simple_mta([](const std::string& a) -> std::string {
                      return a.rfind("no", 0) == 0 ? "550 5.1.1 no such user\r\n" : "250 ok\r\n";
                    }),
                    host, jobs);
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@b.test>"}, rcpts(addrs, 0, 4), {"QUIT"}}));
  EXPECT_EQ(host.domain_state("b.test"), DomainState::AcceptsAll);
  EXPECT_EQ(o.states[0].catch_all, 1);
  EXPECT_EQ(o.states[0].answers[1], (AddressAnswer{K::ByCode, C::RecipientUnknown}));
}

TEST(Conversation, InconclusiveCatchAllTests) {
  TestHost host;
  const std::vector<DomainJob> jobs{{"c.test", {"mx.test"}, {"x@c.test"}},
                                    {"d.test", {"mx.test"}, {"y@d.test"}}};
  auto o = converse(simple_mta([](const std::string&) { return "450 4.2.0 try later\r\n"; }), host, jobs);
  // The first test finishes its job with status 6; the second job starts with RSET and
  // tests its own domain; the second inconclusive answer ends the conversation.
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
  EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@c.test>", "RSET", "MAIL FROM:<>",
                            "RCPT TO:<*@d.test>", "QUIT"}));
  EXPECT_EQ(o.states[0].status, MailboxStatus::TempFailure);
  EXPECT_EQ(o.states[1].status, MailboxStatus::TempFailure);
  EXPECT_FALSE(host.domain_state("c.test").has_value());  // a 4xx leaves the domain untested

  // With a 5xx code the domain becomes Untestable and the job inconclusive.
  TestHost host2;
  const std::vector<DomainJob> one{{"e.test", {"mx.test"}, {"x@e.test", "y@e.test"}}};
  auto p = converse(simple_mta([](const std::string&) { return "550 5.7.1 relay denied\r\n"; }), host2, one);
  EXPECT_EQ(p.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(p.lines, (Lines{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@e.test>", "QUIT"}));
  EXPECT_EQ(host2.domain_state("e.test"), DomainState::Untestable);
  EXPECT_EQ(p.states[0].status, MailboxStatus::Inconclusive);
}

TEST(Conversation, TooManyRecipientsOpensANewTransaction) {
  TestHost host;
  host.record_domain_state("f.test", DomainState::RejectsUnknown);
  const auto addrs = addresses("f.test", 8);
  const std::vector<DomainJob> jobs{{"f.test", {"mx.test"}, addrs}};
  auto o = converse(simple_mta([&](const std::string& a) -> std::string {
                      return a == addrs[6] ? "452 4.5.3 Too many recipients\r\n" : "250 ok\r\n";
                    }),
                    host, jobs);
  // The seventh address is asked again as the first of a new transaction, where the
  // same answer ends the conversation.
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
  EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, rcpts(addrs, 0, 7), {"RSET", "MAIL FROM:<>"},
                             rcpts(addrs, 6, 7), {"QUIT"}}));
  EXPECT_EQ(o.states[0].next_address, 6u);
  EXPECT_EQ(o.states[0].answers[6].kind, K::NotAnswered);
}

// Each refusal is followed at once by the re-test of the transaction's first
// acceptance. Accepted: the refusal is evidence. Refused or "too many
// recipients": the transaction ends there, and the next refusal gets a
// transaction of its own. Deferred: nothing is shown, and the transaction
// goes on. A 421 ends the session.
TEST(Conversation, ReTestOfTheFirstAcceptedAddress) {
  const std::vector<std::string> addrs{"ok@g.test", "n1@g.test", "n2@g.test", "n3@g.test"};
  const Lines again{"RSET", "MAIL FROM:<>"};
  const auto ok = Lines{"RCPT TO:<ok@g.test>"};
  const auto n = [&](std::size_t i) { return Lines{"RCPT TO:<" + addrs[i] + ">"}; };
  struct Row {
    const char* name;
    std::string retest_reply;
    std::size_t refusals;
    Lines lines;  // after the first RCPT of ok
    std::vector<AnswerKind> refusal_kinds;
    SmtpResult<SessionEnd> end = SessionEnd::Finished;  // QUIT follows only this end
  };
  const Row rows[] = {
      {"refused on re-test", "550 5.1.1 no such user\r\n", 3,
       concat({n(1), ok, again, n(2), ok, again, n(3), ok}), {K::Unvouched, K::Unvouched, K::Unvouched}},
      // The 421 ends the session before anything vouched: nothing, not even
      // QUIT, follows it.
      {"421 on re-test", "421 closing\r\n", 3, concat({n(1), ok}),
       {K::Unvouched, K::NotAnswered, K::NotAnswered}, SessionEnd::Temporary},
      {"deferred re-test", "450 4.2.0 greylisted\r\n", 3, concat({n(1), ok, n(2), ok, n(3), ok}),
       {K::Unvouched, K::Unvouched, K::Unvouched}},
      {"re-test meets the recipient limit", "552 5.5.3 Too many recipients\r\n", 3,
       concat({n(1), ok, again, n(2), ok, again, n(3), ok}), {K::Unvouched, K::Unvouched, K::Unvouched}},
      {"accepted again", "250 ok\r\n", 3, concat({n(1), ok, n(2), ok, n(3), ok}),
       {K::ByCode, K::ByCode, K::ByCode}},
      {"one refusal, accepted again", "250 ok\r\n", 1, concat({n(1), ok}), {K::ByCode}},
      {"one refusal, refused again", "550 5.1.1 no such user\r\n", 1, concat({n(1), ok}), {K::Unvouched}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    host.record_domain_state("g.test", DomainState::RejectsUnknown);
    const std::vector<std::string> mine(addrs.begin(), addrs.begin() + 1 + r.refusals);
    const std::vector<DomainJob> jobs{{"g.test", {"mx.test"}, mine}};
    auto asked_ok = std::make_shared<std::atomic<int>>(0);
    auto o = converse(simple_mta([&, asked_ok](const std::string& a) -> std::string {
                        if (a != addrs[0]) return "550 5.1.1 no such user\r\n";
                        return (*asked_ok)++ == 0 ? "250 ok\r\n" : r.retest_reply;
                      }),
                      host, jobs);
    EXPECT_EQ(o.end, r.end);
    const bool quits = r.end == SmtpResult<SessionEnd>(SessionEnd::Finished);
    EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, ok, r.lines, quits ? Lines{"QUIT"} : Lines{}}));
    EXPECT_EQ(o.states[0].answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
    std::vector<AnswerKind> kinds;
    for (std::size_t i = 1; i < mine.size(); ++i) kinds.push_back(o.states[0].answers[i].kind);
    EXPECT_EQ(kinds, r.refusal_kinds);
  }
}

// A server that defends against address harvesting: once `switch_after`
// refusals of the session have been sent it refuses every recipient with
// 550 5.1.1. Before that it refuses local parts "bad*" and the catch-all test
// name (domains "catchall*" accept any name) and accepts the rest. When
// `again` is set, an address asked a second time gets that reply instead.
SmtpScript harvest_guard(std::optional<std::size_t> switch_after, std::string again) {
  struct State {
    std::mutex mutex;
    std::size_t refusals = 0;
    std::set<std::string> asked;
  };
  auto state = std::make_shared<State>();
  return simple_mta([=](const std::string& a) -> std::string {
    std::lock_guard lock(state->mutex);
    if (!state->asked.insert(a).second && !again.empty()) return again;
    const bool switched = switch_after && state->refusals >= *switch_after;
    const bool test = a.rfind("tw-verify-", 0) == 0;
    const bool refused = switched || a.rfind("bad", 0) == 0 ||
                         (test && a.find("@catchall") == std::string::npos);
    if (!refused) return "250 2.1.5 ok\r\n";
    ++state->refusals;
    return "550 5.1.1 <" + a + ">: user unknown\r\n";
  });
}

TEST(Conversation, ServerThatStartsRefusingEveryone) {
  using S = MailboxStatus;
  using Statuses = std::vector<std::vector<MailboxStatus>>;
  const auto ok18 = addresses("a.test", 18, "ok");
  const auto real5 = addresses("a.test", 5, "real");
  const std::vector<std::string> bad2{"bad1@a.test", "bad2@a.test"};
  // 25 addresses of one job: 18 accepted, then bad1, whose re-test of ok1
  // vouches for it, and bad2, the session's third refusal (the catch-all test
  // is its first), whose re-test meets the switch; then each of the five in a
  // transaction of its own, its re-test asking the session's last acceptance.
  const auto boundary = concat({ok18, bad2, real5});
  const Lines up_to_bad1 =
      concat({{"MAIL FROM:<>", "RCPT TO:<*@a.test>"}, rcpts(boundary, 0, 19), {"RCPT TO:<ok1@a.test>"}});
  const Lines first_transaction = concat({up_to_bad1, rcpts(boundary, 19, 20), {"RCPT TO:<ok1@a.test>"}});
  Lines boundary_lines = first_transaction;
  for (std::size_t i = 20; i < 25; ++i) {
    boundary_lines = concat({boundary_lines, {"RSET", "MAIL FROM:<>"}, rcpts(boundary, i, i + 1),
                             {"RCPT TO:<ok18@a.test>"}});
  }
  // Every earlier address accepted again: the five in the next transaction
  // of 20, each refusal re-tested.
  Lines accepted_again_lines = concat({first_transaction, {"RSET", "MAIL FROM:<>"}});
  for (std::size_t i = 20; i < 25; ++i) {
    accepted_again_lines = concat({accepted_again_lines, rcpts(boundary, i, i + 1), {"RCPT TO:<ok18@a.test>"}});
  }
  const std::vector<S> boundary_first(18, S::Accepted);
  // The statuses of bad1, bad2 and the five after the switch.
  const auto statuses_then = [&](S bad1, S bad2, S tail) {
    auto out = boundary_first;
    out.insert(out.end(), {bad1, bad2});
    out.insert(out.end(), 5, tail);
    return Statuses{out};
  };

  struct Row {
    const char* name;
    std::optional<std::size_t> switch_after;
    std::string again;
    std::vector<std::string> known;  // domains known not to be catch-all
    std::vector<DomainJob> jobs;
    Lines lines;  // after EHLO, before QUIT
    Statuses statuses;
    SmtpResult<SessionEnd> end = SessionEnd::Finished;  // QUIT follows only this end
  };
  const Row rows[] = {
      // The transaction's own first acceptance is asked, not the most recent
      // one; a refused re-test ends the transaction, and the next one's
      // refusals are re-tested with the session's most recent acceptance.
      {"switch inside a transaction",
       1, "", {"a.test"},
       {{"a.test", {"mx.test"}, {"ok0@a.test"}},
        {"a.test", {"mx.test"}, {"ok1@a.test", "ok2@a.test", "bad1@a.test", "ok3@a.test", "ok4@a.test"}}},
       {"MAIL FROM:<>", "RCPT TO:<ok0@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<ok1@a.test>",
        "RCPT TO:<ok2@a.test>", "RCPT TO:<bad1@a.test>", "RCPT TO:<ok1@a.test>", "RSET", "MAIL FROM:<>",
        "RCPT TO:<ok3@a.test>", "RCPT TO:<ok2@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<ok4@a.test>",
        "RCPT TO:<ok2@a.test>"},
       {{S::Accepted}, {S::Accepted, S::Accepted, S::TempFailure, S::TempFailure, S::TempFailure}}},
      {"switch on the transaction boundary",
       3, "", {}, {{"a.test", {"mx.test"}, boundary}}, boundary_lines,
       statuses_then(S::NoSuchMailbox, S::TempFailure, S::TempFailure)},
      {"on the boundary, the earlier address accepted again",
       3, "250 2.1.5 ok\r\n", {}, {{"a.test", {"mx.test"}, boundary}}, accepted_again_lines,
       statuses_then(S::NoSuchMailbox, S::NoSuchMailbox, S::NoSuchMailbox)},
      // A 421 or a malformed reply to the first re-test ends the session: the
      // refusal stays held, and the addresses never asked keep the job's status.
      {"on the boundary, 421 to the re-test ends the session",
       3, "421 4.3.2 closing\r\n", {}, {{"a.test", {"mx.test"}, boundary}}, up_to_bad1,
       statuses_then(S::TempFailure, S::Inconclusive, S::Inconclusive), SessionEnd::Temporary},
      {"on the boundary, a malformed reply to the re-test ends it",
       3, "25O ok\r\n", {}, {{"a.test", {"mx.test"}, boundary}}, up_to_bad1,
       statuses_then(S::TempFailure, S::Inconclusive, S::Inconclusive), SmtpError::Protocol},
      // Nothing was accepted that could vouch: the refusals wait for a later
      // session (the last attempt's rule is tested on its own).
      {"no earlier acceptance",
       0, "", {},
       {{"a.test", {"mx.test"}, addresses("a.test", 4, "u")}, {"b.test", {"mx.test"}, addresses("b.test", 3, "v")}},
       concat({{"MAIL FROM:<>", "RCPT TO:<*@a.test>"}, rcpts(addresses("a.test", 4, "u"), 0, 4),
               {"RSET", "MAIL FROM:<>", "RCPT TO:<*@b.test>"}, rcpts(addresses("b.test", 3, "v"), 0, 3)}),
       {std::vector<S>(4, S::TempFailure), std::vector<S>(3, S::TempFailure)}},
      // The next job's re-test asks the session's most recent acceptance, of
      // the other domain.
      {"earlier acceptance in another job",
       1, "", {"a.test"},
       {{"a.test", {"mx.test"}, {"ok1@a.test", "ok2@a.test", "bad1@a.test"}},
        {"b.test", {"mx.test"}, addresses("b.test", 3, "real")}},
       {"MAIL FROM:<>", "RCPT TO:<ok1@a.test>", "RCPT TO:<ok2@a.test>", "RCPT TO:<bad1@a.test>",
        "RCPT TO:<ok1@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<*@b.test>", "RCPT TO:<real1@b.test>",
        "RCPT TO:<ok2@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<real2@b.test>", "RCPT TO:<ok2@a.test>", "RSET",
        "MAIL FROM:<>", "RCPT TO:<real3@b.test>", "RCPT TO:<ok2@a.test>"},
       {{S::Accepted, S::Accepted, S::TempFailure}, std::vector<S>(3, S::TempFailure)}},
      // A catch-all domain takes any name: its acceptances are never the re-test.
      {"earlier acceptance in a catch-all job is not used",
       1, "", {"b.test"},
       {{"catchall.test", {"mx.test"}, {"any1@catchall.test", "any2@catchall.test"}},
        {"b.test", {"mx.test"}, {"bad1@b.test", "real1@b.test", "real2@b.test", "real3@b.test"}}},
       {"MAIL FROM:<>", "RCPT TO:<*@catchall.test>", "RCPT TO:<any1@catchall.test>",
        "RCPT TO:<any2@catchall.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<bad1@b.test>", "RCPT TO:<real1@b.test>",
        "RCPT TO:<real2@b.test>", "RCPT TO:<real3@b.test>"},
       {{S::CatchAll, S::CatchAll}, std::vector<S>(4, S::TempFailure)}},
      {"a catch-all job between: the acceptance before it is asked",
       1, "", {"a.test", "b.test"},
       {{"a.test", {"mx.test"}, {"ok1@a.test"}},
        {"catchall.test", {"mx.test"}, {"any1@catchall.test"}},
        {"b.test", {"mx.test"}, {"bad1@b.test", "real1@b.test", "real2@b.test"}}},
       {"MAIL FROM:<>", "RCPT TO:<ok1@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<*@catchall.test>",
        "RCPT TO:<any1@catchall.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<bad1@b.test>", "RCPT TO:<ok1@a.test>",
        "RSET", "MAIL FROM:<>", "RCPT TO:<real1@b.test>", "RCPT TO:<ok1@a.test>", "RSET", "MAIL FROM:<>",
        "RCPT TO:<real2@b.test>", "RCPT TO:<ok1@a.test>"},
       {{S::Accepted}, {S::CatchAll}, std::vector<S>(3, S::TempFailure)}},
      // A catch-all job's own refusals are never re-tested, as within a transaction.
      {"refusals in a catch-all job after an acceptance",
       std::nullopt, "", {"a.test"},
       {{"a.test", {"mx.test"}, {"ok1@a.test"}},
        {"catchall.test", {"mx.test"}, {"bad1@catchall.test", "bad2@catchall.test", "bad3@catchall.test"}}},
       {"MAIL FROM:<>", "RCPT TO:<ok1@a.test>", "RSET", "MAIL FROM:<>", "RCPT TO:<*@catchall.test>",
        "RCPT TO:<bad1@catchall.test>", "RCPT TO:<bad2@catchall.test>", "RCPT TO:<bad3@catchall.test>"},
       {{S::Accepted}, std::vector<S>(3, S::NoSuchMailbox)}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    for (const auto& d : r.known) host.record_domain_state(d, DomainState::RejectsUnknown);
    auto o = converse(harvest_guard(r.switch_after, r.again), host, r.jobs);
    EXPECT_EQ(o.end, r.end);
    // Nothing is sent after a 421.
    const bool quits = r.end == SmtpResult<SessionEnd>(SessionEnd::Finished);
    EXPECT_EQ(o.lines, concat({{kEhlo}, r.lines, quits ? Lines{"QUIT"} : Lines{}}));
    Statuses got;
    for (auto& res : collect_job_results(std::move(o.states))) got.push_back(res.statuses);
    EXPECT_EQ(got, r.statuses);
  }
}

// One accepted address, then refusals, each vouched for by the re-test of
// the accepted address, until the server ends the session right after the
// last one, before its re-test: that one is not final, it is asked again
// later.
TEST(Conversation, ARefusalThatTheSessionEndsBeforeItsReTestIsHeld) {
  using E = twk_test::RefusalEnding;
  for (const auto& job : twk_test::refusal_jobs()) {
    for (const auto& e : twk_test::refusal_endings()) {
      SCOPED_TRACE(job.label() + ", " + e.name);
      TestHost host;
      host.config.command_timeout = e.reply_timeout;
      const auto addrs = addresses("p.test", static_cast<int>(job.addresses));
      auto o = converse(twk_test::refusing_after_first(addrs, job.refusals, e.ending), host,
                        {{"p.test", {"mx.test"}, addrs}}, std::nullopt, e.session_deadline);
      const std::string next = "RCPT TO:<" + addrs[0] + ">";

      // A 421, also to the re-test, ends the conversation without QUIT.
      const SmtpResult<SessionEnd> end =
          e.closing ? SmtpResult<SessionEnd>(SessionEnd::Temporary) : SmtpResult<SessionEnd>(SmtpError::Transport);
      EXPECT_EQ(o.end, end);
      Lines asked{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@p.test>", next};
      for (std::size_t i = 1; i < job.refusals; ++i) asked = concat({asked, rcpts(addrs, i, i + 1), {next}});
      asked = concat({asked, rcpts(addrs, job.refusals, job.refusals + 1)});
      Lines with_next = asked;
      with_next.push_back(next);
      switch (e.ending) {
        case E::ClosingInTheSameWrite:
        case E::Close:
          EXPECT_EQ(o.lines, asked);
          break;
        case E::ClosingAsTheNextAnswer:
        case E::Silence:
          EXPECT_EQ(o.lines, with_next);
          break;
        case E::ClosingInAWriteOfItsOwn:  // the next command may go out before the 421 arrives
          EXPECT_TRUE(o.lines == asked || o.lines == with_next) << ::testing::PrintToString(o.lines);
          break;
      }
      const auto& answers = o.states[0].answers;
      EXPECT_EQ(answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
      for (std::size_t i = 1; i < job.refusals; ++i) {
        EXPECT_EQ(answers[i], (AddressAnswer{K::ByCode, C::RecipientUnknown})) << i;
      }
      EXPECT_EQ(answers[job.refusals], (AddressAnswer{K::Unvouched, C::RecipientUnknown}));
      for (std::size_t i = job.refusals + 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].kind, K::NotAnswered) << i;
    }
  }
}

// Re-tests answered with nothing clear settle nothing, and a streak of
// unsettled answers that then ends the conversation leaves the refusals
// before it to be asked again.
TEST(Conversation, AStreakThatEndsTheSessionBeforeAnyVouchWithdrawsToo) {
  for (const std::string later : {"451 4.3.0 try later\r\n", "550 nope\r\n"}) {
    SCOPED_TRACE(later);
    TestHost host;
    host.record_domain_state("q.test", DomainState::RejectsUnknown);
    const auto addrs = addresses("q.test", 12);
    auto first = std::make_shared<bool>(true);
    auto o = converse(simple_mta([&, first](const std::string& a) -> std::string {
                        if (a == addrs[0]) return std::exchange(*first, false) ? "250 ok\r\n" : later;
                        if (a == addrs[1] || a == addrs[2] || a == addrs[3]) return "550 5.1.1 unknown\r\n";
                        return later;
                      }),
                      host, {{"q.test", {"mx.test"}, addrs}});
    EXPECT_EQ(o.end, SmtpResult<SessionEnd>(later[0] == '4' ? SessionEnd::Temporary : SessionEnd::Permanent));
    const Lines retest = rcpts(addrs, 0, 1);
    EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, retest, rcpts(addrs, 1, 2), retest, rcpts(addrs, 2, 3), retest,
                               rcpts(addrs, 3, 4), retest, rcpts(addrs, 4, 7), {"QUIT"}}));
    for (std::size_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(o.states[0].answers[i], (AddressAnswer{K::Unvouched, C::RecipientUnknown})) << i;
    }
  }
}

// "Too many recipients" (452, or the old 552) ends a transaction whose
// refusals no re-test vouched for, and that can take no more: the next
// transaction asks the same address first, but a defence may count per
// message, so nothing it answers vouches for the full transaction's
// refusals: they are asked again later, whatever follows.
TEST(Conversation, AFullTransactionsRefusalsAreAskedAgainLater) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  struct Row {
    const char* name;
    std::string full;   // the answer that fills the transaction
    std::string again;  // addrs[4] asked again, first of the next transaction
    std::string rset = "250 ok\r\n";
    std::string mail = "250 ok\r\n";
    SmtpResult<SessionEnd> end;
    Lines tail;  // after the first transaction's five RCPTs
    AnswerKind fifth;  // u5's answer, asked again
  };
  const Row rows[] = {
      {"accepted in the next transaction", "452 4.5.3 Too many recipients\r\n", "250 ok\r\n", "250 ok\r\n",
       "250 ok\r\n", SessionEnd::Finished, {"RSET", "MAIL FROM:<>", "RCPT TO:<u5@r.test>", "QUIT"}, K::ByCode},
      {"552 is read as 452", "552 5.5.3 Too many recipients\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
       SessionEnd::Finished, {"RSET", "MAIL FROM:<>", "RCPT TO:<u5@r.test>", "QUIT"}, K::ByCode},
      {"421 to RSET", "452 4.5.3 Too many recipients\r\n", "", closing, "", SessionEnd::Temporary, {"RSET"},
       K::NotAnswered},
      {"421 to MAIL FROM", "452 4.5.3 Too many recipients\r\n", "", "250 ok\r\n", closing, SessionEnd::Temporary,
       {"RSET", "MAIL FROM:<>"}, K::NotAnswered},
      {"421 to the address asked again", "452 4.5.3 Too many recipients\r\n", closing, "250 ok\r\n",
       "250 ok\r\n", SessionEnd::Temporary, {"RSET", "MAIL FROM:<>", "RCPT TO:<u5@r.test>"}, K::NotAnswered},
      // Refused too: the re-test of u1 ends the second transaction and
      // vouches for u5, not for the first transaction's refusals.
      {"refused in the next transaction, re-test accepted", "452 4.5.3 Too many recipients\r\n",
       "550 5.1.1 unknown\r\n", "250 ok\r\n", "250 ok\r\n", SessionEnd::Finished,
       {"RSET", "MAIL FROM:<>", "RCPT TO:<u5@r.test>", "RCPT TO:<u1@r.test>", "QUIT"}, K::ByCode},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    host.record_domain_state("r.test", DomainState::RejectsUnknown);
    const auto addrs = addresses("r.test", 5);
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto script = SmtpScript()
                      .send("220 hi\r\n")
                      .reply(kEhlo, "250 ok\r\n")
                      .reply("MAIL FROM:<>", "250 ok\r\n")
                      .reply("RCPT TO:<u1@r.test>", "250 ok\r\n");
    // Each refusal's re-test is deferred: nothing vouches for them.
    for (const char* refused : {"RCPT TO:<u2@r.test>", "RCPT TO:<u3@r.test>", "RCPT TO:<u4@r.test>"}) {
      script.reply(refused, "550 5.1.1 unknown\r\n").reply("RCPT TO:<u1@r.test>", "450 4.7.1 try again later\r\n");
    }
    script.reply("RCPT TO:<u5@r.test>", r.full)
                      .reply("RSET", r.rset);
    if (r.rset == closing) {
      script.close();
    } else {
      script.reply("MAIL FROM:<>", r.mail);
      if (r.mail == closing) {
        script.close();
      } else {
        script.reply("RCPT TO:<u5@r.test>", r.again);
        if (r.again == closing) script.close();
        if (r.again.rfind("550", 0) == 0) script.reply("RCPT TO:<u1@r.test>", "250 ok\r\n");
        script.reply("QUIT", "221 bye\r\n");
      }
    }
    auto o = converse(script, host, {{"r.test", {"mx.test"}, addrs}});
    EXPECT_EQ(o.end, r.end);
    const Lines retest = rcpts(addrs, 0, 1);
    EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, retest, rcpts(addrs, 1, 2), retest, rcpts(addrs, 2, 3), retest,
                               rcpts(addrs, 3, 4), retest, rcpts(addrs, 4, 5), r.tail}));
    const auto& answers = o.states[0].answers;
    EXPECT_EQ(answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(answers[i], (AddressAnswer{K::Unvouched, C::RecipientUnknown})) << i;
    EXPECT_EQ(answers[4].kind, r.fifth);
  }
}

// A server that answers RCPT TO through `rcpt` (the address, and how often it
// was asked before in this session), which may also close the connection.
SmtpScript mta_by_address(std::function<SmtpScript::Answer(const std::string& address, int asked)> rcpt) {
  auto asked = std::make_shared<std::map<std::string, int>>();
  return SmtpScript()
      .send("220 mx.test ESMTP\r\n")
      .respond([rcpt = std::move(rcpt), asked](const std::string& line) -> SmtpScript::Answer {
        if (line.rfind("EHLO ", 0) == 0) return {"250 mx.test\r\n"};
        if (line.rfind("MAIL FROM:", 0) == 0 || line == "RSET") return {"250 2.0.0 Ok\r\n"};
        if (line == "QUIT") return {"221 2.0.0 Bye\r\n", true};
        const std::string prefix = "RCPT TO:<";
        if (line.rfind(prefix, 0) != 0 || line.back() != '>') return {"502 5.5.2 what\r\n"};
        const std::string address = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        return rcpt(address, (*asked)[address]++);
      });
}

// A refusal is evidence once a later answer of its own transaction shows the
// server still answers per mailbox: an acceptance (not of postmaster), or an
// accepted re-test of an earlier acceptance (of the transaction, of the
// session, or of the mail host earlier in the run, any domain). Whatever
// nothing vouched for is asked again; on the last attempt, where the host
// accepted nothing at all, fewer than three refusals of a domain stand. Each
// refusal is re-tested at once, and a refused re-test ends the transaction,
// since a defence may count per message.
TEST(Conversation, ARefusalCountsOnceALaterAnswerOfItsTransactionVouchesForIt) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const auto unknown = [](const std::string& a) { return "550 5.1.1 <" + a + ">: User unknown\r\n"; };
  using Answer = SmtpScript::Answer;
  struct Row {
    const char* name;
    std::vector<DomainJob> jobs;
    std::vector<std::string> known;            // domains known not to be catch-all
    std::optional<std::string> run_accepted;   // accepted by the mail host earlier in the run
    std::vector<std::string> run_held;         // refusals of v.test held earlier in the run
    std::function<Answer(const std::string&, int)> rcpt;
    Lines lines;  // after EHLO
    SmtpResult<SessionEnd> end;
    std::vector<std::vector<AnswerKind>> kinds;
    std::vector<std::size_t> alone_from = {};
  };
  const auto is_good = [](const std::string& a) { return a.rfind("ok", 0) == 0 || is_postmaster(a); };
  const auto honest = [&](const std::string& a, int) -> Answer { return {is_good(a) ? "250 ok\r\n" : unknown(a)}; };
  // Accepts a good address the first time only: the server has begun
  // refusing everyone by the time anything is asked again.
  const auto switching = [&](const std::string& a, int n) -> Answer { return {n > 0 ? unknown(a) : honest(a, n).bytes}; };
  const auto v = [](std::vector<std::string> locals) {
    for (auto& l : locals) l += "@v.test";
    return locals;
  };
  const auto job = [&](std::vector<std::string> locals, bool last_attempt = false) {
    return DomainJob{"v.test", {"mx.test"}, v(std::move(locals)), last_attempt};
  };
  const auto rcpt_lines = [&](std::vector<std::string> locals) {
    const std::size_t n = locals.size();  // before the move: the order of arguments is the compiler's
    return rcpts(v(std::move(locals)), 0, n);
  };
  const Row rows[] = {
      {"each refusal is re-tested at once; the one whose re-test meets a 421 stays held",
       {job({"ok1", "bad1", "bad2", "bad3", "ok2", "bad4", "ok3"})}, {"v.test"}, std::nullopt, {},
       [&](const std::string& a, int n) -> Answer {
         if (a == "bad4@v.test") return {unknown(a) + closing, true};
         return honest(a, n);
       },
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1", "bad2", "ok1", "bad3", "ok1", "ok2", "bad4"})}),
       SessionEnd::Temporary,
       {{K::ByCode, K::ByCode, K::ByCode, K::ByCode, K::ByCode, K::Unvouched, K::NotAnswered}}},
      // A harvest defence: after three failures (the test name counts) every
      // recipient is refused alike, and the fifth failure drops the connection.
      {"refused alike before any acceptance, then dropped",
       {job({"bad1", "bad2", "bad3", "ok1", "ok2"})}, {}, std::nullopt, {},
       [&, failures = std::make_shared<int>(0)](const std::string& a, int) -> Answer {
         const bool refuse = *failures >= 3 || !is_good(a);
         if (!refuse) return {"250 ok\r\n"};
         return {unknown(a), ++*failures >= 5};
       },
       concat({{"MAIL FROM:<>", "RCPT TO:<*@v.test>"}, rcpt_lines({"bad1", "bad2", "bad3", "ok1"})}),
       SmtpError::Transport, {{K::Unvouched, K::Unvouched, K::Unvouched, K::Unvouched, K::NotAnswered}}},
      {"only refusals, vouched by the mail host's acceptance earlier in the run",
       {job({"bad1", "bad2", "bad3"})}, {"v.test"}, "ok9@v.test", {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "ok9", "bad2", "ok9", "bad3", "ok9"}), {"QUIT"}}),
       SessionEnd::Finished,
       {{K::ByCode, K::ByCode, K::ByCode}}},
      {"one refusal, vouched by the host's acceptance of another domain",
       {job({"bad1"})}, {"v.test"}, "ok9@w.test", {}, honest,
       {"MAIL FROM:<>", "RCPT TO:<bad1@v.test>", "RCPT TO:<ok9@w.test>", "QUIT"}, SessionEnd::Finished,
       {{K::ByCode}}},
      {"only refusals, the host's earlier acceptance refused now: each in a transaction of its own",
       {job({"bad1", "bad2", "bad3"})}, {"v.test"}, "ok9@v.test", {},
       [&](const std::string& a, int) -> Answer { return {unknown(a)}; },
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "ok9"}), {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad2", "ok9"}),
               {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad3", "ok9"}), {"QUIT"}}),
       SessionEnd::Finished,
       {{K::Unvouched, K::Unvouched, K::Unvouched}}},
      {"only refusals, nothing accepted in the run: held for the last attempt",
       {job({"bad1", "bad2"})}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "bad2"}), {"QUIT"}}), SessionEnd::Finished,
       {{K::Unvouched, K::Unvouched}}},
      {"the last attempt, nothing accepted on the host, two refusals of the domain: they stand",
       {job({"bad1", "bad2"}, true)}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "bad2"}), {"QUIT"}}), SessionEnd::Finished,
       {{K::ByCode, K::ByCode}}},
      {"the last attempt, nothing accepted on the host, three refusals of the domain: not checked",
       {job({"bad1", "bad2", "bad3"}, true)}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "bad2", "bad3"}), {"QUIT"}}), SessionEnd::Finished,
       {{K::Unvouched, K::Unvouched, K::Unvouched}}},
      {"the last attempt counts the domain's refusals held earlier in the run",
       {job({"bad1"}, true)}, {"v.test"}, std::nullopt, {"bad8@v.test", "bad9@v.test"}, honest,
       {"MAIL FROM:<>", "RCPT TO:<bad1@v.test>", "QUIT"}, SessionEnd::Finished, {{K::Unvouched}}},
      {"postmaster's acceptance vouches for nothing and is never the re-test",
       {job({"bad1", "postmaster", "bad2"})}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"bad1", "postmaster", "bad2"}), {"QUIT"}}), SessionEnd::Finished,
       {{K::Unvouched, K::ByCode, K::Unvouched}}},
      {"a refused re-test ends the transaction and holds its refusal; each later one gets its own",
       {job({"ok1", "bad1", "bad2", "bad3"}), {"w.test", {"mx.test"}, {"bad1@w.test"}}}, {"v.test", "w.test"},
       std::nullopt, {}, switching,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1"}), {"RSET", "MAIL FROM:<>"},
               rcpt_lines({"bad2", "ok1"}), {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad3", "ok1"}),
               {"RSET", "MAIL FROM:<>", "RCPT TO:<bad1@w.test>", "RCPT TO:<ok1@v.test>", "QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::Unvouched, K::Unvouched, K::Unvouched}, {K::Unvouched}}},
      {"a re-test at the rate limit settles nothing, and a later transaction's acceptance vouches for none of it",
       {job({"ok1", "bad1", "bad2", "bad3"}), {"w.test", {"mx.test"}, {"ok1@w.test"}}}, {"v.test", "w.test"},
       std::nullopt, {},
       [&](const std::string& a, int n) -> Answer {
         if (n > 0) return {"450 4.7.1 Error: too many recipients from 127.0.0.1\r\n"};
         return honest(a, n);
       },
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1"}), {"RSET", "MAIL FROM:<>"},
               rcpt_lines({"bad2", "ok1"}), {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad3", "ok1"}),
               {"RSET", "MAIL FROM:<>", "RCPT TO:<ok1@w.test>", "QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::Unvouched, K::Unvouched, K::Unvouched}, {K::ByCode}}},
      {"the last attempt re-tests each refusal at once too",
       {job({"ok1", "bad1", "bad2", "ok2"}, true)}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1", "bad2", "ok1", "ok2"}), {"QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::ByCode, K::ByCode, K::ByCode}}},
      {"on the last attempt too a refused re-test ends the transaction",
       {job({"ok1", "bad1", "bad2", "ok2"}, true)}, {"v.test"}, std::nullopt, {}, switching,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1"}), {"RSET", "MAIL FROM:<>"},
               rcpt_lines({"bad2", "ok1"}), {"RSET", "MAIL FROM:<>"}, rcpt_lines({"ok2"}), {"QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::Unvouched, K::Unvouched, K::ByCode}}},
      {"a deferred re-test shows nothing, and the transaction goes on",
       {job({"ok1", "bad1", "bad2", "ok2"})}, {"v.test"}, std::nullopt, {},
       [&](const std::string& a, int n) -> Answer {
         if (a == "ok1@v.test" && n == 1) return {"450 4.2.0 <ok1@v.test>: try again later\r\n"};
         return honest(a, n);
       },
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1", "bad1", "ok1", "bad2", "ok1", "ok2"}), {"QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::ByCode, K::ByCode, K::ByCode}}},
      {"refusals asked again go one per transaction, each with its re-test",
       {job({"ok1", "bad1", "bad2"}, true)}, {"v.test"}, std::nullopt, {}, honest,
       concat({{"MAIL FROM:<>"}, rcpt_lines({"ok1"}), {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad1", "ok1"}),
               {"RSET", "MAIL FROM:<>"}, rcpt_lines({"bad2", "ok1"}), {"QUIT"}}),
       SessionEnd::Finished, {{K::ByCode, K::ByCode, K::ByCode}}, {1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    for (const auto& d : r.known) host.record_domain_state(d, DomainState::RejectsUnknown);
    if (r.run_accepted) host.record_accepted(*r.run_accepted);
    for (const auto& a : r.run_held) host.record_held("v.test", a);
    auto o = converse(mta_by_address(r.rcpt), host, r.jobs, std::nullopt, std::nullopt, r.alone_from);
    EXPECT_EQ(o.end, r.end);
    EXPECT_EQ(o.lines, concat({{kEhlo}, r.lines}));
    std::vector<std::vector<AnswerKind>> kinds;
    for (const auto& st : o.states) {
      kinds.emplace_back();
      for (const auto& a : st.answers) kinds.back().push_back(a.kind);
    }
    EXPECT_EQ(kinds, r.kinds);
  }
}

TEST(Conversation, StreaksAndServiceUnavailable) {
  struct Row {
    const char* name;
    std::string reply;
    SmtpResult<SessionEnd> end;
    bool quit;
    AddressAnswer third;
  };
  const Row rows[] = {
      {"three 451", "451 4.3.0 later\r\n", SessionEnd::Temporary, true, {K::Deferred, C::Unclear}},
      {"three unclear 5xx", "550 nope\r\n", SessionEnd::Permanent, true, {K::ByText, C::Unclear}},
      {"421 to RCPT", "421 4.3.2 closing\r\n", SessionEnd::Temporary, false, {K::NotAnswered, C::RecipientOk}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestHost host;
    host.record_domain_state("h.test", DomainState::RejectsUnknown);
    const auto addrs = addresses("h.test", 5);
    const std::vector<DomainJob> jobs{{"h.test", {"mx.test"}, addrs}};
    auto o = converse(simple_mta([&](const std::string&) { return r.reply; }), host, jobs);
    EXPECT_EQ(o.end, r.end);
    const std::size_t asked = r.quit ? 3 : 1;
    Lines want = concat({{kEhlo, "MAIL FROM:<>"}, rcpts(addrs, 0, asked)});
    if (r.quit) want.push_back("QUIT");
    EXPECT_EQ(o.lines, want);
    EXPECT_EQ(o.states[0].answers[r.quit ? 2 : 0], r.third);
  }
}

TEST(Conversation, RejectionLimitAsksForAReconnect) {
  TestHost host;  // max_rejections 10 by default
  const auto addrs = addresses("i.test", 12);
  const std::vector<DomainJob> jobs{{"i.test", {"mx.test"}, addrs}};
  auto o = converse(simple_mta([](const std::string&) { return "550 5.1.1 unknown\r\n"; }), host, jobs);
  // The catch-all test is the first of the ten unaccepted answers; nine addresses follow.
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Reconnect));
  EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@i.test>"}, rcpts(addrs, 0, 9), {"QUIT"}}));
  EXPECT_EQ(o.states[0].next_address, 9u);
  EXPECT_FALSE(o.states[0].status.has_value());
  EXPECT_EQ(host.domain_state("i.test"), DomainState::RejectsUnknown);
}

TEST(Conversation, UnsafeTextNeverReachesTheWire) {
  TestHost host;
  host.config.mail_from = "bad sender@x.test";
  host.record_domain_state("j.test", DomainState::RejectsUnknown);
  const std::vector<std::string> addrs{"",          "a b@j.test", "x@j.test\r\nDATA", "<y@j.test>",
                                       "\xC3\xA9@j.test", "ok@j.test", "z@j.test>",   "\x7f@j.test"};
  const std::vector<DomainJob> jobs{{"j.test", {"mx.test"}, addrs}};
  auto o = converse(simple_mta([](const std::string&) { return "250 ok\r\n"; }), host, jobs);
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<>", "RCPT TO:<ok@j.test>", "QUIT"}));
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    EXPECT_EQ(o.states[0].answers[i].kind, i == 5 ? K::ByCode : K::Discarded) << i;
  }
}

TEST(Conversation, AnUnaskedLineEndsWithoutQuit) {
  TestHost host;
  host.record_domain_state("k.test", DomainState::RejectsUnknown);
  const std::vector<DomainJob> jobs{{"k.test", {"mx.test"}, {"a@k.test", "b@k.test"}}};
  auto o = converse(SmtpScript()
                        .send("220 hi\r\n")
                        .reply(kEhlo, "250 ok\r\n")
                        .reply("MAIL FROM:<>", "250 ok\r\n")
                        .reply("RCPT TO:<a@k.test>", "250 ok\r\n250 surprise\r\n"),
                    host, jobs);
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SmtpError::Protocol));
  EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<>", "RCPT TO:<a@k.test>"}));
  EXPECT_EQ(o.states[0].answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
}

// Postfix at its hard error limit writes "421 ... too many errors" right after
// the refusal that reached it, in the same write, and closes. That ends the
// session as a 421 answer would (Temporary, no QUIT): the answers read are
// kept (refusals that nothing vouched for held), and the addresses not yet
// asked go back as a temporary failure.
TEST(Conversation, AClosingReplyAfterARefusalEndsTheSessionAsTemporary) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const std::string refusal = "550 5.1.1 <x>: Recipient address rejected: User unknown\r\n";
  {
    SCOPED_TRACE("the catch-all test's refusal trips the limit");
    TestHost host;
    const auto addrs = addresses("m.test", 3);
    const std::vector<DomainJob> jobs{{"m.test", {"mx.test"}, addrs}};
    auto o = converse(through_mail_from()
                          .expect_any()
                          .send(refusal + closing)
                          .close(),
                      host, jobs);
    EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
    EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@m.test>"}));
    EXPECT_EQ(host.domain_state("m.test"), DomainState::RejectsUnknown);
    EXPECT_EQ(o.states[0].next_address, 0u);
  }
  // However the 421 is cut into segments, as long as it arrives whole within
  // the reply timeout.
  for (const auto& pieces : twk_test::closing_cuts(refusal)) {
    SCOPED_TRACE("an address's refusal trips the limit; the first piece: " + pieces.front());
    TestHost host;
    host.record_domain_state("n.test", DomainState::RejectsUnknown);
    const auto addrs = addresses("n.test", 5);
    const std::vector<DomainJob> jobs{{"n.test", {"mx.test"}, addrs}};
    auto o = converse(through_mail_from()
                          .reply("RCPT TO:<u1@n.test>", refusal)
                          .expect("RCPT TO:<u2@n.test>")
                          .send_split(pieces, 200ms)
                          .close(),
                      host, jobs);
    EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
    EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, rcpts(addrs, 0, 2)}));
    const AddressAnswer refused{K::Unvouched, C::RecipientUnknown};
    EXPECT_EQ(o.states[0].answers[0], refused);
    EXPECT_EQ(o.states[0].answers[1], refused);
    EXPECT_EQ(o.states[0].answers[2].kind, K::NotAnswered);
    EXPECT_EQ(o.states[0].next_address, 2u);
  }
  {
    SCOPED_TRACE("the closing reply comes before a refusal's re-test");
    TestHost host;
    host.record_domain_state("o.test", DomainState::RejectsUnknown);
    const auto addrs = addresses("o.test", 4);
    const std::vector<DomainJob> jobs{{"o.test", {"mx.test"}, addrs}};
    auto o = converse(through_mail_from()
                          .reply("RCPT TO:<u1@o.test>", "250 ok\r\n")
                          .reply("RCPT TO:<u2@o.test>", refusal)
                          .reply("RCPT TO:<u1@o.test>", "250 ok\r\n")
                          .reply("RCPT TO:<u3@o.test>", refusal)
                          .reply("RCPT TO:<u1@o.test>", "250 ok\r\n")
                          .reply("RCPT TO:<u4@o.test>", refusal + closing)
                          .close(),
                      host, jobs);
    // The 421 read with the third refusal ends the session before its
    // re-test: nothing vouched for it, so it is asked again later.
    EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
    const Lines retest = rcpts(addrs, 0, 1);
    EXPECT_EQ(o.lines, concat({{kEhlo, "MAIL FROM:<>"}, retest, rcpts(addrs, 1, 2), retest, rcpts(addrs, 2, 3), retest,
                               rcpts(addrs, 3, 4)}));
    EXPECT_EQ(o.states[0].answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
    EXPECT_EQ(o.states[0].answers[1].kind, K::ByCode);
    EXPECT_EQ(o.states[0].answers[2].kind, K::ByCode);
    EXPECT_EQ(o.states[0].answers[3].kind, K::Unvouched);
  }
}

// A server that has sent 421 has ended the session, whatever bytes follow
// the reply: the conversation ends as Temporary without QUIT, and the answers
// read before stand, a refusal only where the re-test vouched for it first.
TEST(Conversation, AClosingReplyEndsTheSessionWhateverFollows) {
  for (const auto& c : twk_test::closing_with_tails()) {
    SCOPED_TRACE(c.name);
    TestHost host;
    const std::vector<DomainJob> jobs{{"a.test", {"mx.test"}, {"a1@a.test", "a2@a.test"}},
                                      {"b.test", {"mx.test"}, {"b1@b.test"}}};
    auto o = converse(c.script, host, jobs);
    EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Temporary));
    Lines want{kEhlo, "MAIL FROM:<>", "RCPT TO:<*@a.test>", "RCPT TO:<a1@a.test>", "RCPT TO:<a2@a.test>"};
    if (c.vouched) want.insert(want.end(), {"RCPT TO:<a1@a.test>", "RSET"});
    EXPECT_EQ(o.lines, want);
    EXPECT_EQ(o.states[0].answers[0], (AddressAnswer{K::ByCode, C::RecipientOk}));
    EXPECT_EQ(o.states[0].answers[1], (AddressAnswer{c.vouched ? K::ByCode : K::Unvouched, C::RecipientUnknown}));
    EXPECT_FALSE(o.states[1].status.has_value());
  }
}

TEST(Conversation, DroppedByTheDeadlineWithoutQuit) {
  TestHost host;
  host.record_domain_state("l.test", DomainState::RejectsUnknown);
  const std::vector<DomainJob> jobs{{"l.test", {"mx.test"}, {"a@l.test"}}};
  auto o = converse(SmtpScript().send("220 hi\r\n").reply(kEhlo, "250 ok\r\n").stay_silent(), host, jobs,
                    std::nullopt, 200ms);
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SmtpError::Transport));  // the test's stand-in for "dropped"
  EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<>"}));
}

TEST(Conversation, JobsOfOneHostShareTheConversation) {
  TestHost host;
  host.record_domain_state("m.test", DomainState::RejectsUnknown);
  const std::vector<DomainJob> jobs{{"m.test", {"mx.test"}, {"a@m.test"}},
                                    {"n.test", {"mx.test"}, {"b@n.test"}},
                                    {"m.test", {"mx.test"}, {"c@m.test"}}};
  host.config.mail_from = "probe@sender.test";
  // Position 7 lies outside the list and is ignored; job 0 is not served.
  auto o = converse(simple_mta([](const std::string& a) -> std::string {
                      return a.rfind("tw-verify-", 0) == 0 ? "550 5.1.1 unknown\r\n" : "250 ok\r\n";
                    }),
                    host, jobs, std::vector<std::size_t>{2, 7, 1});
  EXPECT_EQ(o.end, SmtpResult<SessionEnd>(SessionEnd::Finished));
  EXPECT_EQ(o.lines, (Lines{kEhlo, "MAIL FROM:<probe@sender.test>", "RCPT TO:<c@m.test>", "RSET",
                            "MAIL FROM:<probe@sender.test>", "RCPT TO:<*@n.test>", "RCPT TO:<b@n.test>",
                            "QUIT"}));
  EXPECT_FALSE(o.states[0].session_opened);
  EXPECT_TRUE(o.states[1].session_opened);
  EXPECT_TRUE(o.states[2].session_opened);
  EXPECT_EQ(host.domain_state("N.TEST"), DomainState::RejectsUnknown);
}

TEST(ConversationArgs, EhloNameAndFilters) {
  EXPECT_EQ(filter_hostname_chars("mx_1.Example.com\r\n <x>"), "mx1.Example.comx");
  EXPECT_TRUE(is_safe_smtp_arg("a@b.c"));
  EXPECT_FALSE(is_safe_smtp_arg(""));
  EXPECT_FALSE(is_safe_smtp_arg("a\x01" "b"));
  EXPECT_FALSE(is_safe_smtp_arg("a<b"));
  EXPECT_EQ(session_end_for_code(450), SessionEnd::Temporary);
  EXPECT_EQ(session_end_for_code(599), SessionEnd::Permanent);
  EXPECT_EQ(session_end_for_code(399), SessionEnd::Unexpected);
  EXPECT_EQ(session_end_for_code(600), SessionEnd::Unexpected);

  runtime::Runtime rt(1);
  ScriptedSmtpPeer peer({SmtpScript()});
  TcpStream s(rt.executor());
  s.connect({boost::asio::ip::make_address(peer.address()), peer.port()});
  SmtpProbeConfig c;
  EXPECT_EQ(ehlo_name(c, s), "[127.0.0.1]");
  c.helo_name = "probe.example.org";
  EXPECT_EQ(ehlo_name(c, s), "probe.example.org");
  c.helo_name = "probe .example.org\r\nRSET";
  EXPECT_EQ(ehlo_name(c, s), "probe.example.orgRSET");
  c.helo_name = "localhost";  // no dot: not a usable name
  EXPECT_EQ(ehlo_name(c, s), "[127.0.0.1]");
  TcpStream unconnected(rt.executor());
  EXPECT_EQ(ehlo_name(SmtpProbeConfig{}, unconnected), "[127.0.0.1]");

  try {
    ScriptedSmtpPeer six({SmtpScript()}, true);
    TcpStream s6(rt.executor());
    s6.connect({boost::asio::ip::make_address("::1"), six.port()});
    EXPECT_EQ(ehlo_name(SmtpProbeConfig{}, s6), "[IPv6:::1]");
  } catch (const std::exception&) {
    // no IPv6 loopback on this machine
  }
}

TEST(ConversationArgs, CatchAllLocalPartIsFreshEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto p = catch_all_local_part();
    ASSERT_EQ(p.size(), 26u);
    ASSERT_EQ(p.rfind("tw-verify-", 0), 0u);
    for (char ch : p.substr(10)) ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << p;
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace twk_core::smtp
