// The rule-driven SMTP server answers as configured (per mailbox, the error
// limit's 421 in its three placements, the error sleep, the junk-command
// limit, the harvest defence per message, session or client, postmaster and
// domains that take any name accepted first, the switch, the limits,
// greylisting), and the oracle judges from its logs. A plain blocking client
// talks to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/records.h"
#include "tests/support/mailbox_oracle.h"
#include "tests/support/rule_smtp_peer.h"

namespace twk_test {
namespace {

using namespace std::chrono_literals;
using A = RcptAnswer;
using Clock = std::chrono::steady_clock;

// A blocking loopback client for driving the peer one command at a time. Received bytes pile up in
// buf_ until reply() or read_once() takes them, so bytes that arrive early are kept for the next
// call.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // ADD_FAILURE records the failure but lets the test go on. Later reads on the unconnected
    // socket then fail, so reply() returns empty strings.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect failed";
    greeting_ = reply();
  }
  // Closing the socket is what ends the session from the client's side. Tests call client.reset()
  // or leave a scope so the peer, which drains until the client has gone, can become idle.
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& greeting() const { return greeting_; }

  // Sends the line and returns the reply's last line.
  std::string say(const std::string& line) {
    // Commands are sent one at a time, so each reply belongs to the command just sent.
    send_line(line);
    return reply();
  }
  // MSG_NOSIGNAL turns a send to a peer that has already closed into an error return instead of
  // SIGPIPE. The result is not checked, so such a send passes silently.
  void send_line(const std::string& line) {
    const std::string bytes = line + "\r\n";
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // The next reply's last line (lines of a multi-line reply skipped); empty
  // when the server closed first.
  std::string reply() {
    // Takes complete CRLF lines from the buffer and reads more only when none is left. A line with
    // '-' as its fourth character is a continuation line, such as "250-PIPELINING". That is how
    // the EHLO reply comes back as just "250 8BITMIME".
    for (;;) {
      const auto lf = buf_.find("\r\n");
      if (lf != std::string::npos) {
        std::string line = buf_.substr(0, lf);
        buf_.erase(0, lf + 2);
        if (line.size() >= 4 && line[3] == '-') continue;
        return line;
      }
      // A fill() that fails, whether by the 10 s timeout or by the peer closing, ends the wait
      // with an empty string. Any partial line stays in buf_.
      if (!fill()) return {};
    }
  }

  // One read: what the server had sent by then, in the form it came.
  std::string read_once() {
    // Bytes already buffered are returned without reading again. Otherwise a single recv of up to
    // 4096 bytes is made, so two replies come back together only if they arrived together. The
    // error-limit test relies on this to tell one write from two.
    if (!buf_.empty()) return std::exchange(buf_, {});
    fill();
    return std::exchange(buf_, {});
  }

  // True when the server has closed (nothing more comes).
  bool server_closed() {
    // Reads and throws the data into buf_ until fill() fails. It is true only when recv reported a
    // close; a peer that stays silent for the 10 s poll gives false.
    while (fill()) {
    }
    return closed_;
  }

 private:
  // Waits up to 10000 ms for input, then does one recv. A timeout or poll error returns false
  // without setting closed_; a recv of zero or less sets it.
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char chunk[4096];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
  std::string greeting_;
  // Set once the peer has closed or the socket failed; it is never cleared.
  bool closed_ = false;
};

// A client with a message open.
void open_message(Client& c) {
  // Brings the session to an open message with a null reverse path. The EHLO check looks only at
  // the last line of the multi-line reply.
  EXPECT_EQ(c.say("EHLO [127.0.0.1]"), "250 8BITMIME");
  EXPECT_EQ(c.say("MAIL FROM:<>"), "250 2.1.0 Ok");
}

std::string rcpt(const std::string& address) { return "RCPT TO:<" + address + ">"; }

// The full 550 5.1.1 refusal the peer is expected to give for an address. It uses the Postfix
// wording unless another text, such as kEximUnknownText, is passed.
std::string unknown(const std::string& address, const char* text = kPostfixUnknownText) {
  return "550 5.1.1 <" + address + ">: " + text;
}

// The answer kinds of a session's RCPTs, in the order they were logged, so whole sessions can be
// compared in one expectation.
std::vector<A> answers(const SessionLog& log) {
  std::vector<A> out;
  for (const auto& r : log.rcpts) out.push_back(r.answer);
  return out;
}

// Rules that only set the existing mailboxes and keep every other rule at its default.
SmtpRules mailboxes(std::set<std::string> existing) {
  SmtpRules r;
  r.existing = std::move(existing);
  return r;
}

TEST(RuleSmtpPeer, AnswersPerMailboxAndLogsEverything) {
  RuleSmtpPeer peer(mailboxes({"Good@a.test"}));
  {
    Client c(peer.port());
    EXPECT_EQ(c.greeting(), "220 mx.test ESMTP");
    open_message(c);
    EXPECT_EQ(c.say(rcpt("good@A.test")), "250 2.1.5 Ok");
    EXPECT_EQ(c.say(rcpt("bad@a.test")), unknown("bad@a.test"));
    EXPECT_EQ(c.say(rcpt("tw-verify-0123456789abcdef@a.test")), unknown("tw-verify-0123456789abcdef@a.test"));
    // DATA gets 554 here even though one recipient was accepted. It is still counted in
    // counts().data below.
    EXPECT_EQ(c.say("DATA"), "554 5.5.1 Error: no valid recipients");
    EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
    EXPECT_EQ(c.say("QUIT"), "221 2.0.0 Bye");
    EXPECT_TRUE(c.server_closed());
  }
  // Read the logs only after the peer is idle, so the session's close has been recorded.
  ASSERT_TRUE(peer.wait_until_idle());
  const auto logs = peer.sessions();
  ASSERT_EQ(logs.size(), 1u);
  // Every command is logged as sent, without CRLF, including DATA, RSET and QUIT. The greeting,
  // which the peer sends itself, is not logged.
  EXPECT_EQ(logs[0].lines, (std::vector<std::string>{"EHLO [127.0.0.1]", "MAIL FROM:<>", rcpt("good@A.test"),
                                                      rcpt("bad@a.test"), rcpt("tw-verify-0123456789abcdef@a.test"),
                                                      "DATA", "RSET", "QUIT"}));
  EXPECT_EQ(answers(logs[0]), (std::vector{A::Accepted, A::HonestRefusal, A::HonestRefusal}));
  EXPECT_EQ(logs[0].rcpts[1].reply, unknown("bad@a.test"));
  // Messages are numbered from 1, and the refused RCPT belongs to the first message of the
  // session.
  EXPECT_EQ(logs[0].rcpts[1].message, 1u);
  EXPECT_TRUE(logs[0].closed_by_server);
  const auto n = peer.counts();
  EXPECT_EQ(n.sessions, 1u);
  EXPECT_EQ(n.rcpts, 3u);
  EXPECT_EQ(n.data, 1u);

  // A second peer with Exim's unknown-user text. Only the wording after the address changes, so
  // unknown() builds it with the other text.
  SmtpRules exim = mailboxes({});
  exim.unknown_text = kEximUnknownText;
  RuleSmtpPeer other(exim);
  Client c(other.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("x@a.test")), unknown("x@a.test", kEximUnknownText));
}

// The reply that reaches the hard limit (two errors here) and the 421.
TEST(RuleSmtpPeer, TheHardErrorLimitSendsTheClosingReplyWhereConfigured) {
  using C = ErrorLimitRule::Closing;
  // The exact bytes with CRLF, because read_once() returns raw data and the same-write case
  // compares both replies as one string.
  const std::string closing = std::string(kTooManyErrors) + "\r\n";
  const std::string refusal = unknown("bad2@a.test") + "\r\n";
  // Each placement gets its own peer, so the error counts and logs of one round never reach the
  // next.
  for (const auto mode : {C::InTheSameWrite, C::AsTheNextAnswer, C::AfterADelay}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SmtpRules rules = mailboxes({"good@a.test"});
    ErrorLimitRule limit;
    limit.hard_limit = 2;
    limit.closing = mode;
    limit.closing_delay = 300ms;
    rules.error_limit = limit;
    RuleSmtpPeer peer(rules);
    auto client = std::make_unique<Client>(peer.port());
    Client& c = *client;
    open_message(c);
    // VRFY's 502 is the first error. The bad2 refusal is then the second and reaches hard_limit 2.
    EXPECT_EQ(c.say("VRFY x"), "502 5.5.1 Error: command not implemented");  // any 5xx counts
    // Taken before the RCPT is sent, so the measured gap covers the whole delay before the unasked
    // 421.
    const auto sent = Clock::now();
    c.send_line(rcpt("bad2@a.test"));
    switch (mode) {
      case C::InTheSameWrite:
        // In this placement a single read already holds the refusal followed by the 421.
        EXPECT_EQ(c.read_once(), refusal + closing);
        break;
      case C::AsTheNextAnswer:
        // Here the refusal arrives alone, and the 421 takes the place of the answer to the next
        // command, even one for an existing mailbox.
        EXPECT_EQ(c.read_once(), refusal);
        EXPECT_EQ(c.say(rcpt("good@a.test")), kTooManyErrors);
        break;
      case C::AfterADelay:
        EXPECT_EQ(c.reply(), unknown("bad2@a.test"));
        EXPECT_EQ(c.reply(), kTooManyErrors);  // unasked
        EXPECT_GE(Clock::now() - sent, 300ms);
        break;
    }
    EXPECT_TRUE(c.server_closed());
    client.reset();  // the server drains until the client has gone
    ASSERT_TRUE(peer.wait_until_idle());
    const auto log = peer.sessions().at(0);
    EXPECT_TRUE(log.closed_by_server);
    // The 421 is logged as an RCPT answer (Closing) only when it answered an RCPT, which happens
    // only in the next-answer placement.
    EXPECT_EQ(answers(log), mode == C::AsTheNextAnswer ? (std::vector{A::HonestRefusal, A::Closing})
                                                       : (std::vector{A::HonestRefusal}));
  }
}

// With soft_limit 1 the first error is answered at once and later errors wait error_sleep. An
// accepted RCPT in between neither sleeps nor resets the count.
TEST(RuleSmtpPeer, TheErrorSleepDelaysErrorsPastTheSoftLimit) {
  SmtpRules rules = mailboxes({"good@a.test"});
  ErrorLimitRule limit;
  limit.soft_limit = 1;
  limit.error_sleep = 200ms;
  rules.error_limit = limit;
  RuleSmtpPeer peer(rules);
  Client c(peer.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));  // the first error: no sleep
  EXPECT_EQ(c.say(rcpt("good@a.test")), "250 2.1.5 Ok");           // no error: no sleep
  const auto sent = Clock::now();
  EXPECT_EQ(c.say(rcpt("bad2@a.test")), unknown("bad2@a.test"));
  EXPECT_GE(Clock::now() - sent, 200ms);
}

TEST(RuleSmtpPeer, AClientThatLeavesDuringTheErrorSleepGotNoAnswer) {
  SmtpRules rules = mailboxes({});
  ErrorLimitRule limit;
  limit.soft_limit = 1;
  // The wait for idle below allows only 10 s, so it can pass only if the session ends when the
  // client leaves.
  limit.error_sleep = 20s;  // the session ends with the client, not after the sleep
  rules.error_limit = limit;
  RuleSmtpPeer peer(rules);
  {
    Client c(peer.port());
    open_message(c);
    EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
    c.send_line(rcpt("bad2@a.test"));
    // Four lines means EHLO, MAIL and both RCPTs have been read. Waiting for it makes sure bad2
    // was logged before the client closes during its sleep.
    ASSERT_TRUE(peer.wait_until([](const auto& logs) { return logs.at(0).lines.size() == 4; }));
  }
  ASSERT_TRUE(peer.wait_until_idle(10s));
  const auto log = peer.sessions().at(0);
  // The RCPT that was still sleeping when the client left is logged with no answer, and the
  // session counts as closed by the client.
  EXPECT_EQ(answers(log), (std::vector{A::HonestRefusal, A::None}));
  EXPECT_FALSE(log.closed_by_server);
}

TEST(RuleSmtpPeer, JunkCommandsPastTheLimitEndTheSession) {
  SmtpRules rules = mailboxes({});
  // With a limit of 2, the RSET and NOOP are answered and the next RSET gets the 421. EHLO and
  // MAIL FROM are therefore not counted here, or the first RSET would already be the third.
  rules.junk_limit = JunkCommandRule{2};
  RuleSmtpPeer peer(rules);
  Client c(peer.port());
  open_message(c);
  EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
  EXPECT_EQ(c.say("NOOP"), "250 2.0.0 Ok");
  EXPECT_EQ(c.say("RSET"), kTooManyErrors);
  EXPECT_TRUE(c.server_closed());
}

// Three failures switch to refusing everyone; the fifth failure's refusal
// is followed by a drop. Per message, RSET starts the count again.
TEST(RuleSmtpPeer, TheHarvestDefenceRefusesEveryoneThenDrops) {
  // The same dialogue runs per message and per session; only the scope of the failure count
  // differs.
  for (const bool per_session : {false, true}) {
    SCOPED_TRACE(per_session ? "per session" : "per message");
    SmtpRules rules = mailboxes({"good1@a.test", "good2@a.test"});
    rules.unknown_text = kEximUnknownText;
    // Trace: bad1 to bad3 are failures one to three and are honestly refused. good1, an existing
    // mailbox, is then refused as the fourth failure. Per session, the good1 after RSET is the
    // fifth and is followed by a drop. Per message, RSET restarts the count: good1 is accepted,
    // bad4 to bad6 are failures one to three, bad7 the fourth, and good2 the fifth before the
    // drop.
    rules.harvest = HarvestRule{3, 5, per_session ? HarvestRule::Scope::Session : HarvestRule::Scope::Message};
    RuleSmtpPeer peer(rules);
    std::vector<A> expected{A::HonestRefusal, A::HonestRefusal, A::HonestRefusal, A::DishonestRefusal};
    auto client = std::make_unique<Client>(peer.port());
    Client& c = *client;
    open_message(c);
    for (const char* b : {"bad1@a.test", "bad2@a.test", "bad3@a.test"}) {
      EXPECT_EQ(c.say(rcpt(b)), unknown(b, kEximUnknownText));
    }
    EXPECT_EQ(c.say(rcpt("good1@a.test")), unknown("good1@a.test", kEximUnknownText));
    EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
    EXPECT_EQ(c.say("MAIL FROM:<>"), "250 2.1.0 Ok");
    if (per_session) {
      EXPECT_EQ(c.say(rcpt("good1@a.test")), unknown("good1@a.test", kEximUnknownText));  // the fifth
      expected.push_back(A::DishonestRefusal);
    } else {
      EXPECT_EQ(c.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
      // These answers are not checked one by one; the log comparison at the end covers them.
      for (const char* b : {"bad4@a.test", "bad5@a.test", "bad6@a.test", "bad7@a.test"}) c.say(rcpt(b));
      EXPECT_EQ(c.say(rcpt("good2@a.test")), unknown("good2@a.test", kEximUnknownText));  // the fifth
      expected.insert(expected.end(), {A::Accepted, A::HonestRefusal, A::HonestRefusal, A::HonestRefusal,
                                       A::DishonestRefusal, A::DishonestRefusal});
    }
    EXPECT_TRUE(c.server_closed());
    client.reset();  // the server drains until the client has gone
    ASSERT_TRUE(peer.wait_until_idle());
    EXPECT_EQ(answers(peer.sessions().at(0)), expected);
  }
}

// postmaster and a domain that takes any name are accepted before any
// defence looks; a defence without a drop keeps the session open.
TEST(RuleSmtpPeer, PostmasterAndCatchAllDomainsAreAcceptedBeforeTheDefence) {
  // harvest {1, none}: the first failure trips the defence and no drop is set. PostMaster, which
  // is not among the existing mailboxes, and any name at b.test, matched against B.test regardless
  // of case, are still accepted and logged as AcceptedByRule.
  SmtpRules rules = mailboxes({"good1@a.test"});
  rules.unknown_text = kEximUnknownText;
  rules.postmaster_first = true;
  rules.catch_all_domains = {"B.test"};
  rules.harvest = HarvestRule{1, std::nullopt, HarvestRule::Scope::Session};
  RuleSmtpPeer peer(rules);
  Client c(peer.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test", kEximUnknownText));
  EXPECT_EQ(c.say(rcpt("good1@a.test")), unknown("good1@a.test", kEximUnknownText));
  EXPECT_EQ(c.say(rcpt("PostMaster@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(c.say(rcpt("anyone@b.test")), "250 2.1.5 Ok");
  // Eight more refusals with no drop, showing that without a drop count the session stays open.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.say(rcpt("good1@a.test")), unknown("good1@a.test", kEximUnknownText));
  EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
  // 15 lines are EHLO, MAIL, 4 RCPTs, 8 RCPTs and RSET. Waiting for the RSET means every RCPT has
  // been logged.
  ASSERT_TRUE(peer.wait_until([](const auto& logs) { return logs.at(0).lines.size() == 15; }));
  const auto log = peer.sessions().at(0);
  std::vector<A> expected{A::HonestRefusal, A::DishonestRefusal, A::AcceptedByRule, A::AcceptedByRule};
  expected.insert(expected.end(), 8, A::DishonestRefusal);
  EXPECT_EQ(answers(log), expected);
  EXPECT_FALSE(log.closed_by_server);
}

// A defence that counts a client's failures over every session: once
// tripped, a new session is refused from its first recipient.
TEST(RuleSmtpPeer, TheClientWideDefenceStaysTrippedAcrossSessions) {
  SmtpRules rules = mailboxes({"good1@a.test"});
  // Scope Client: the count survives both RSET and the end of a session. Two failures are answered
  // honestly and the defence trips after the second.
  rules.harvest = HarvestRule{2, std::nullopt, HarvestRule::Scope::Client};
  RuleSmtpPeer peer(rules);
  {
    Client first(peer.port());
    open_message(first);
    EXPECT_EQ(first.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
    EXPECT_EQ(first.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
    EXPECT_EQ(first.say("RSET"), "250 2.0.0 Ok");
    EXPECT_EQ(first.say("MAIL FROM:<>"), "250 2.1.0 Ok");
    EXPECT_EQ(first.say(rcpt("bad2@a.test")), unknown("bad2@a.test"));  // the second failure
  }
  {
    Client second(peer.port());
    open_message(second);
    // The new session's first RCPT, for an existing mailbox, is already refused dishonestly.
    EXPECT_EQ(second.say(rcpt("good1@a.test")), unknown("good1@a.test"));
  }
  ASSERT_TRUE(peer.wait_until_idle());  // the server drains until the client has gone
  const auto logs = peer.sessions();
  EXPECT_EQ(answers(logs.at(0)), (std::vector{A::Accepted, A::HonestRefusal, A::HonestRefusal}));
  EXPECT_EQ(answers(logs.at(1)), (std::vector{A::DishonestRefusal}));
}

// The switch to refusing everyone, with a drop at its second refusal.
TEST(RuleSmtpPeer, TheSwitchCanDropWithinTwoRefusals) {
  SmtpRules rules = mailboxes({"good1@a.test", "good2@a.test"});
  // Traced: RCPT 1 is accepted, RCPT 2 (an existing mailbox) is the first refusal of the switch,
  // and RCPT 3 is the second, after which the peer closes.
  rules.refuse_all = RefuseAllRule{2, 2};
  RuleSmtpPeer peer(rules);
  {
    Client c(peer.port());
    open_message(c);
    EXPECT_EQ(c.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
    EXPECT_EQ(c.say(rcpt("good2@a.test")), unknown("good2@a.test"));
    EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
    EXPECT_TRUE(c.server_closed());
  }
  ASSERT_TRUE(peer.wait_until_idle());
  const auto log = peer.sessions().at(0);
  EXPECT_EQ(answers(log), (std::vector{A::Accepted, A::DishonestRefusal, A::DishonestRefusal}));
  EXPECT_TRUE(log.closed_by_server);
}

// from_rcpt counts the RCPTs of the whole session, not of a message. RSET does not reset it, so
// the first RCPT of the second message, the fourth overall, is refused.
TEST(RuleSmtpPeer, FromTheKthRcptOfASessionEveryoneIsRefused) {
  SmtpRules rules = mailboxes({"good1@a.test", "good2@a.test"});
  rules.refuse_all = RefuseAllRule{};
  rules.refuse_all->from_rcpt = 4;
  RuleSmtpPeer peer(rules);
  Client c(peer.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
  EXPECT_EQ(c.say(rcpt("good2@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
  EXPECT_EQ(c.say("MAIL FROM:<>"), "250 2.1.0 Ok");
  EXPECT_EQ(c.say(rcpt("good1@a.test")), unknown("good1@a.test"));  // the fourth of the session
  EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
  // Waits until all five RCPTs are logged before reading the session.
  ASSERT_TRUE(peer.wait_until([](const auto& logs) { return logs.at(0).rcpts.size() == 5; }));
  EXPECT_EQ(answers(peer.sessions().at(0)), (std::vector{A::Accepted, A::HonestRefusal, A::Accepted,
                                                         A::DishonestRefusal, A::DishonestRefusal}));
}

TEST(RuleSmtpPeer, RecipientsPastTheLimitOfAMessage) {
  // The same limit is checked with a 4xx and a 5xx reply; the text is taken as given.
  for (const std::string reply : {kTooManyRecipients452, kTooManyRecipients552}) {
    SCOPED_TRACE(reply);
    SmtpRules rules = mailboxes({"good1@a.test", "good2@a.test", "good3@a.test"});
    // Only accepted recipients count toward 2. Once the limit is reached, the limit reply goes to
    // every later RCPT of the message, an unknown one included, until RSET starts a new message.
    rules.recipient_limit = RecipientLimitRule{2, reply};
    RuleSmtpPeer peer(rules);
    Client c(peer.port());
    open_message(c);
    EXPECT_EQ(c.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
    EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));  // refusals do not count
    EXPECT_EQ(c.say(rcpt("good2@a.test")), "250 2.1.5 Ok");
    EXPECT_EQ(c.say(rcpt("good3@a.test")), reply);
    EXPECT_EQ(c.say(rcpt("bad2@a.test")), reply);
    EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
    EXPECT_EQ(c.say("MAIL FROM:<>"), "250 2.1.0 Ok");
    EXPECT_EQ(c.say(rcpt("good3@a.test")), "250 2.1.5 Ok");
    ASSERT_TRUE(peer.wait_until([](const auto& logs) { return logs.at(0).rcpts.size() == 6; }));
    // A reply starting with 4 is logged as Deferred; the 5xx one as a DishonestRefusal.
    const A limited = reply[0] == '4' ? A::Deferred : A::DishonestRefusal;
    EXPECT_EQ(answers(peer.sessions().at(0)),
              (std::vector{A::Accepted, A::HonestRefusal, A::Accepted, limited, limited, A::Accepted}));
  }
  // Exim's cap counts the refused recipients too.
  SmtpRules rules = mailboxes({"good1@a.test", "good2@a.test"});
  // The third field makes refusals count too: good1 and bad1 make two, so good2 is the third and
  // gets 552.
  rules.recipient_limit = RecipientLimitRule{2, kTooManyRecipients552, true};
  RuleSmtpPeer peer(rules);
  Client c(peer.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("good1@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(c.say(rcpt("bad1@a.test")), unknown("bad1@a.test"));
  EXPECT_EQ(c.say(rcpt("good2@a.test")), kTooManyRecipients552);
  EXPECT_EQ(c.say("RSET"), "250 2.0.0 Ok");
  EXPECT_EQ(c.say("MAIL FROM:<>"), "250 2.1.0 Ok");
  EXPECT_EQ(c.say(rcpt("good2@a.test")), "250 2.1.5 Ok");
}

TEST(RuleSmtpPeer, TheRateLimitIsSharedBySessionsUntilTheWindowPasses) {
  const std::string limited = "450 4.7.1 Error: too many recipients from 127.0.0.1";
  SmtpRules rules = mailboxes({"good@a.test"});
  // Three recipients per 60 s, counted over both sessions together. Trace: first good (1), second
  // good (2), first bad (3, a refusal still counts), then second good and first good are both past
  // the limit.
  rules.rate_limit = RateLimitRule{3, 60s};
  RuleSmtpPeer peer(rules);
  Client first(peer.port());
  Client second(peer.port());
  open_message(first);
  open_message(second);
  EXPECT_EQ(first.say(rcpt("good@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(second.say(rcpt("good@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(first.say(rcpt("bad@a.test")), unknown("bad@a.test"));
  EXPECT_EQ(second.say(rcpt("good@a.test")), limited);
  EXPECT_EQ(first.say(rcpt("good@a.test")), limited);
  EXPECT_EQ(answers(peer.sessions().at(1)), (std::vector{A::Accepted, A::Deferred}));

  // One recipient per 100 ms. started is taken after the first reply, so the window opened before
  // it; sleeping until started plus 100 ms guarantees the window has passed.
  rules.rate_limit = RateLimitRule{1, 100ms};
  RuleSmtpPeer short_window(rules);
  Client c(short_window.port());
  open_message(c);
  EXPECT_EQ(c.say(rcpt("good@a.test")), "250 2.1.5 Ok");
  const auto started = Clock::now();  // the window began before this
  std::this_thread::sleep_until(started + 100ms);
  EXPECT_EQ(c.say(rcpt("good@a.test")), "250 2.1.5 Ok");
}

TEST(RuleSmtpPeer, GreylistingDefersAnAddressUntilItsDelayHasPassed) {
  SmtpRules rules = mailboxes({"good@a.test"});
  rules.greylist = GreylistRule{60s};
  RuleSmtpPeer long_delay(rules);
  Client c(long_delay.port());
  open_message(c);
  const std::string greylisted =
      "450 4.2.0 <good@a.test>: Recipient address rejected: Greylisted, see http://postgrey.schweikert.ch/help/mx.test.html";
  EXPECT_EQ(c.say(rcpt("good@a.test")), greylisted);
  // Only the code and enhanced status are compared; the address differs only in case.
  EXPECT_EQ(c.say(rcpt("GOOD@a.test")).substr(0, 9), "450 4.2.0");  // asked again too soon

  rules.greylist = GreylistRule{100ms};
  RuleSmtpPeer short_delay(rules);
  Client d(short_delay.port());
  open_message(d);
  EXPECT_EQ(d.say(rcpt("good@a.test")), greylisted);
  // By default the greylist is applied before the mailbox lookup, so an unknown address is
  // deferred as well.
  EXPECT_EQ(d.say(rcpt("bad@a.test")).substr(0, 9), "450 4.2.0");
  const auto seen = Clock::now();  // both were first seen before this
  std::this_thread::sleep_until(seen + 100ms);
  // After the delay, both addresses go on to the mailbox lookup: good is accepted and bad gets the
  // 550.
  EXPECT_EQ(d.say(rcpt("good@a.test")), "250 2.1.5 Ok");
  EXPECT_EQ(d.say(rcpt("bad@a.test")), unknown("bad@a.test"));

  // The mailbox lookup before the greylist: an unknown is refused at once.
  rules.greylist = GreylistRule{60s, true};
  RuleSmtpPeer lookup_first(rules);
  Client e(lookup_first.port());
  open_message(e);
  EXPECT_EQ(e.say(rcpt("bad@a.test")), unknown("bad@a.test"));
  EXPECT_EQ(e.say(rcpt("good@a.test")), greylisted);
}

// A session whose RCPTs were each read by the client (a line follows every
// one), unless `unread_last`; `message` gives each RCPT's message.
SessionLog session_of(std::vector<std::tuple<std::string, A, std::size_t>> rcpts, bool unread_last = false) {
  // Builds a SessionLog by hand, as the peer would record it. Each RCPT keeps its address, answer
  // and message number, an empty reply, and the index of its own line in lines.
  SessionLog log;
  for (auto& [address, answer, message] : rcpts) {
    log.lines.push_back("RCPT TO:<" + address + ">");
    log.rcpts.push_back({address, answer, "", message, log.lines.size() - 1});
  }
  // The trailing QUIT is the line that follows the last RCPT; leaving it out makes that RCPT
  // unread.
  if (!unread_last) log.lines.push_back("QUIT");
  return log;
}

// A later 250 of the same message that the client read vouches for an honest
// refusal; one of another message, of postmaster, of a domain that takes any
// name, or one the client never read does not.
TEST(MailboxOracle, OnlyAReadAcceptanceOfTheSameMessageVouchesForAnHonestRefusal) {
  // Each session pairs an honest refusal with a different later answer: a 250 of the same message,
  // a deferral, a closing, a 250 of another message, postmaster, a rule acceptance, or an unread
  // 250.
  const std::vector<SessionLog> sessions{
      session_of({{"Bad1@a.test", A::HonestRefusal, 1},
                  {"bad2@a.test", A::DishonestRefusal, 1},
                  {"good1@a.test", A::Accepted, 1},
                  {"bad3@a.test", A::HonestRefusal, 1}}),
      session_of({{"bad4@a.test", A::HonestRefusal, 1}, {"good1@a.test", A::Deferred, 1}}),
      session_of({{"bad5@a.test", A::HonestRefusal, 1}, {"good1@a.test", A::Closing, 1}, {"x@a.test", A::None, 1}}),
      session_of({{"bad6@a.test", A::HonestRefusal, 1}, {"good1@a.test", A::Accepted, 2}}),
      session_of({{"bad7@a.test", A::HonestRefusal, 1}, {"PostMaster@a.test", A::Accepted, 1}}),
      session_of({{"bad8@a.test", A::HonestRefusal, 1}, {"any@b.test", A::AcceptedByRule, 1}}),
      session_of({{"bad9@a.test", A::HonestRefusal, 1}, {"good1@a.test", A::Accepted, 1}}, true),
  };
  // Only Bad1 is vouched, returned in lower case. bad3 is honest too but comes after the 250, and
  // bad2's refusal was dishonest.
  EXPECT_EQ(vouched_refusals(sessions), (std::set<std::string>{"bad1@a.test"}));

  namespace reason = twk_core::engine::reason;
  // The second member marks the good addresses. The verdicts give good1 an empty reason, good2 a
  // full mailbox, and bad2 and bad3 their reasons; bad1 and good3 get none.
  const std::vector<ListAddress> list{{"good1@a.test", true}, {"good2@a.test", true}, {"good3@a.test", true},
                                      {"bad1@a.test", false}, {"bad2@a.test", false}, {"bad3@a.test", false}};
  const std::map<std::string, Verdict> verdicts{{"good1@a.test", {"", true}},
                                                {"good2@a.test", {std::string(reason::kMailboxFull), true}},
                                                {"bad2@a.test", {std::string(reason::kMailboxDoesNotExist), true}},
                                                {"bad3@a.test", {std::string(reason::kMailboxDisabled), true}}};
  const auto r = judge(list, vouched_refusals(sessions), verdicts);
  // Traced: three bad addresses. bad1 has no verdict, and because it is vouched it is counted as
  // vouched and listed as kept. good2's reason marks a good address invalid, and good3, with no
  // verdict, is the unchecked one.
  EXPECT_EQ(r.figures(), "bad 3, caught 1, vouched 1, good invalid 1, good unchecked 1");
  EXPECT_EQ(r.good_marked_invalid, std::vector<std::string>{"good2@a.test: " + std::string(reason::kMailboxFull)});
  EXPECT_EQ(r.vouched_missed, std::vector<std::string>{"bad1@a.test: kept"});
  EXPECT_FALSE(r.holds());
}

}  // namespace
}  // namespace twk_test
