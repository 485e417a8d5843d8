#pragma once
// A rule-driven SMTP server on loopback: it answers RCPT TO per mailbox from a
// set of existing ones, as a real mail server does, and can add the defences
// and limits that real servers put in front of those answers (error limits
// and error sleeps, a junk-command limit, a harvest defence, a switch to
// refusing everyone, recipient limits, a rate limit shared by all sessions,
// greylisting). Several sessions run at once, each on its own thread with
// plain blocking sockets, independent of the runtime under test.
//
// Every session is logged: each line received and, for every RCPT, how the
// server answered it, so that a test can judge a client's verdicts from what
// the server really did rather than from the client's own reasoning.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace twk_test {

// Reply texts of the real servers the rules imitate. An unknown mailbox is
// answered "550 5.1.1 <address>: " followed by the unknown text.
inline constexpr const char* kPostfixUnknownText =
    "Recipient address rejected: User unknown in virtual mailbox table";
inline constexpr const char* kEximUnknownText = "Recipient address rejected: User unknown";
inline constexpr const char* kTooManyErrors = "421 4.7.0 mx.test Error: too many errors";
inline constexpr const char* kTooManyRecipients452 = "452 4.5.3 Too many recipients";
inline constexpr const char* kTooManyRecipients552 = "552 5.5.3 Too many recipients";

// Postfix's error counter (smtpd_hard_error_limit): every 4xx or 5xx reply
// of the session counts; the reply that brings the count to `hard_limit` is
// followed by kTooManyErrors and the server closes.
struct ErrorLimitRule {
  enum class Closing {
    InTheSameWrite,   // the 421 goes out in the error reply's write
    AsTheNextAnswer,  // the 421 answers the next command
    AfterADelay,      // the 421 follows `closing_delay` after the error reply, unasked
  };
  std::size_t hard_limit = 20;
  Closing closing = Closing::InTheSameWrite;
  std::chrono::milliseconds closing_delay{50};
  // The error sleep (smtpd_error_sleep_time with the soft limit): an error
  // reply waits `error_sleep` before it goes out when the session has already
  // had `soft_limit` errors.
  std::optional<std::size_t> soft_limit;
  std::chrono::milliseconds error_sleep{0};
};

// Junk commands (RSET, NOOP, VRFY, ETRN) per session: the one past `limit`
// is answered kTooManyErrors and the server closes.
struct JunkCommandRule {
  std::size_t limit = 100;
};

// Exim's harvest defence in a RCPT ACL, counting refused (5xx) RCPTs, the
// catch-all test name and the defence's own refusals included: once
// `refuse_after` RCPTs have failed, every further recipient, existing or not,
// gets the same text as a real unknown; the refusal that brings the count to
// `drop_after` (when set) is followed by a drop of the connection (no 421).
// The count belongs to the message (MAIL FROM and RSET reset it), to the
// session, or to the client over every session (a ratelimit on failed RCPTs
// per client address: once tripped it stays tripped).
struct HarvestRule {
  enum class Scope { Message, Session, Client };
  std::size_t refuse_after = 3;
  std::optional<std::size_t> drop_after = 5;
  Scope scope = Scope::Message;
};

// From the `from_rcpt`-th RCPT of a session on (catch-all tests and re-tests
// included), every recipient is refused with the unknown text; the refusal
// that is the `drop_after`-th of them (when set) is followed by a drop.
struct RefuseAllRule {
  std::size_t from_rcpt = 18;
  std::optional<std::size_t> drop_after;
};

// At most `limit` accepted recipients per message; every RCPT past them gets
// `reply` (kTooManyRecipients452, or Exim's recipients_max_reject 552). With
// `counts_every_rcpt` the limit counts every RCPT of the message, refused
// ones too, as Exim's recipients_max does.
struct RecipientLimitRule {
  std::size_t limit = 20;
  std::string reply = kTooManyRecipients452;
  bool counts_every_rcpt = false;
};

// At most `rcpts` RCPT commands per `window`, counted over every session
// together; the ones past it get "450 4.7.1 Error: too many recipients from
// 127.0.0.1" until the window (which starts at its first RCPT) has passed.
struct RateLimitRule {
  std::size_t rcpts = 10;
  std::chrono::milliseconds window{200};
};

// The first RCPT of each address (in the peer's lifetime) is greylisted, and
// so is every RCPT of it until `delay` has passed since that first one. With
// `after_mailbox_lookup` an unknown mailbox is refused before the greylist is
// asked (Postfix with reject_unlisted_recipient before the policy service).
struct GreylistRule {
  std::chrono::milliseconds delay{100};
  bool after_mailbox_lookup = false;
};

struct SmtpRules {
  // Addresses whose mailbox exists, compared ignoring ASCII case; every other
  // mailbox is unknown (the catch-all test name too).
  std::set<std::string> existing;
  std::string unknown_text = kPostfixUnknownText;
  // Exim's default RCPT ACL: postmaster of any domain is accepted before any
  // other check (every server must take it).
  bool postmaster_first = false;
  // Domains that take any local part, accepted before the defences (an ACL
  // that accepts a wildcard domain at once); compared ignoring ASCII case.
  std::set<std::string> catch_all_domains;
  std::optional<ErrorLimitRule> error_limit;
  std::optional<JunkCommandRule> junk_limit;
  std::optional<HarvestRule> harvest;
  std::optional<RefuseAllRule> refuse_all;
  std::optional<RecipientLimitRule> recipient_limit;
  std::optional<RateLimitRule> rate_limit;
  std::optional<GreylistRule> greylist;
};

// How one RCPT was answered.
enum class RcptAnswer {
  Accepted,          // 250: the mailbox exists
  AcceptedByRule,    // 250 without a mailbox lookup (postmaster first, a domain that takes any name)
  HonestRefusal,     // the mailbox does not exist, and the server answered per mailbox
  DishonestRefusal,  // refused by a defence, switch or limit, whatever the mailbox
  Deferred,          // a 4xx reply other than 421
  Closing,           // answered by the 421 that ends the session
  None,              // never answered (the server closed, or the client left first)
};

const char* answer_name(RcptAnswer a);

struct RcptRecord {
  std::string address;  // as sent, between the angle brackets
  RcptAnswer answer = RcptAnswer::None;
  std::string reply;        // the reply line sent, without CR LF; empty for None
  std::size_t message = 0;  // 1 for the session's first MAIL FROM, 0 before any
  std::size_t line = 0;     // the RCPT command's index in SessionLog::lines
};


struct SessionLog {
  std::vector<std::string> lines;  // every line received, without its line end
  std::vector<RcptRecord> rcpts;
  std::size_t data = 0;          // DATA commands received (must stay 0)
  bool closed_by_server = false;  // the server ended the session (421, drop or QUIT)
  bool finished = false;
};

// True when the client read the reply to `r`: it sent another line after the
// RCPT (one command at a time, each sent once the last reply was read).
bool client_read(const SessionLog& log, const RcptRecord& r);

struct PeerCounts {
  std::size_t sessions = 0;
  std::size_t rcpts = 0;
  std::size_t data = 0;
};

class RuleSmtpPeer {
 public:
  // Listens on 127.0.0.1, port 0.
  explicit RuleSmtpPeer(SmtpRules rules);
  ~RuleSmtpPeer();
  RuleSmtpPeer(const RuleSmtpPeer&) = delete;
  RuleSmtpPeer& operator=(const RuleSmtpPeer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  const SmtpRules& rules() const { return rules_; }

  // Every session so far, in accept order, as logged up to now.
  std::vector<SessionLog> sessions() const;
  PeerCounts counts() const;

  // Waits (up to `limit`) until `done` holds for the sessions; it is checked
  // after every change of a log.
  bool wait_until(const std::function<bool(const std::vector<SessionLog>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until every session accepted so far has finished.
  bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  class Session;
  friend class Session;

  // Runs `fn` on the log of session `index` under the lock and wakes the waiters.
  void update(std::size_t index, const std::function<void(SessionLog&)>& fn);
  // The shared rules: true when this RCPT is past the rate limit.
  bool rate_limited();
  // True while `address` is greylisted.
  bool greylisted(const std::string& address);
  // The client-wide count of failed RCPTs: adds one, or reads it.
  std::size_t add_client_fail();
  std::size_t client_fails() const;

  const SmtpRules rules_;
  LoopbackServer server_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SessionLog> logs_;
  std::optional<std::chrono::steady_clock::time_point> window_start_;
  std::size_t window_rcpts_ = 0;
  std::map<std::string, std::chrono::steady_clock::time_point> first_seen_;
  std::size_t client_fails_ = 0;
};

}  // namespace twk_test
