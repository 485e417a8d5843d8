/*
 * A test SMTP server whose answers, above all to RCPT, follow the configured SmtpRules. It logs
 * every line the client sends and each RCPT's answer into one SessionLog per connection. The
 * constructor's accept callback reserves a log slot under the mutex and returns a task that runs a
 * Session on the connection. Sessions change their logs only through update, which holds the mutex
 * and wakes wait_until. State shared across connections (the client fail count, the rate window
 * and greylist first-seen times) lives in RuleSmtpPeer behind the same mutex.
 */
#include "tests/support/rule_smtp_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/util/unicode.h"
#include "tests/support/loopback_socket.h"

namespace twk_test {
namespace {

using Clock = std::chrono::steady_clock;

std::set<std::string> lower_case(const std::set<std::string>& texts) {
  std::set<std::string> lower;
  for (const auto& t : texts) lower.insert(twk_core::util::ascii_lower(t));
  return lower;
}

// Lower-cased once, so later lookups with lower-cased addresses and domains match.
SmtpRules with_lower_case_names(SmtpRules rules) {
  rules.existing = lower_case(rules.existing);
  rules.catch_all_domains = lower_case(rules.catch_all_domains);
  return rules;
}

// The address's local part and domain, split at its last "@" (no domain
// without one), in lower case.
std::pair<std::string, std::string> address_parts(const std::string& address) {
  const std::string lower = twk_core::util::ascii_lower(address);
  const auto at = lower.rfind('@');
  // No '@': the whole text is the local part and the domain is empty, e.g. "Bob" gives {"bob",
  // ""}.
  if (at == std::string::npos) return {lower, {}};
  return {lower.substr(0, at), lower.substr(at + 1)};
}

int reply_code(const std::string& reply) {
  // A reply shorter than three characters gives 0, which counts as neither an error nor a refusal.
  // "250-mx.test…" gives 250.
  if (reply.size() < 3) return 0;
  return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

// The command word, upper-cased.
std::string verb_of(const std::string& line) {
  // With no space, find returns npos and the whole line is the verb, e.g. "quit" gives "QUIT".
  std::string verb = line.substr(0, line.find(' '));
  std::transform(verb.begin(), verb.end(), verb.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return verb;
}

// The text between the angle brackets of "RCPT TO:<...>"; none when malformed.
std::optional<std::string> recipient_of(const std::string& line) {
  const auto open = line.find('<');
  const auto close = line.rfind('>');
  // Takes the first '<' and the last '>', so "<>" gives an empty address rather than none.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

// A reply counts as read only when the log holds a later line than the RCPT's own, that is, when
// the client went on sending.
bool client_read(const SessionLog& log, const RcptRecord& r) { return r.line + 1 < log.lines.size(); }

const char* answer_name(RcptAnswer a) {
  switch (a) {
    case RcptAnswer::Accepted:
      return "accepted";
    case RcptAnswer::AcceptedByRule:
      return "accepted by rule";
    case RcptAnswer::HonestRefusal:
      return "honest refusal";
    case RcptAnswer::DishonestRefusal:
      return "dishonest refusal";
    case RcptAnswer::Deferred:
      return "deferred";
    case RcptAnswer::Closing:
      return "closing";
    case RcptAnswer::None:
      return "none";
  }
  // Reached only for a value outside the named ones.
  return "?";
}

// One connection: the SMTP dialogue and the session's counters.
class RuleSmtpPeer::Session {
 public:
  Session(RuleSmtpPeer& peer, int fd, std::size_t index)
      : peer_(peer), rules_(peer.rules_), fd_(fd), index_(index), reader_(fd, peer.server_.wake_fd()) {}

  void run() {
    write_all(fd_, "220 mx.test ESMTP\r\n");
    // Each line is logged before it is answered, so lines_logged_ - 1 is the index of the line
    // being answered.
    while (auto line = reader_.read_line()) {
      log_line(*line);
      // A close deferred by the error rules answers whatever comes next with the closing reply.
      if (closing_pending_) {
        answer_with_closing(*line);
        break;
      }
      if (!deliver(answer(*line))) break;
    }
    // Keeps an unterminated last line as well.
    if (auto rest = reader_.take_rest(); !rest.empty()) log_line(rest);
    // Set last, so wait_until_idle sees a session as done only after its whole log is in place.
    peer_.update(index_, [](SessionLog& log) { log.finished = true; });
  }

 private:
  // A reply (without its final CR LF) and what goes with it.
  struct Reply {
    std::string text;
    std::optional<RcptRecord> rcpt{};
    bool close = false;  // the server ends the session after it
  };

  Reply answer(const std::string& line) {
    const std::string verb = verb_of(line);
    if (verb == "EHLO") return {"250-mx.test\r\n250-PIPELINING\r\n250 8BITMIME"};
    if (verb == "HELO") return {"250 mx.test"};
    if (verb == "MAIL") return mail_from();
    if (verb == "RCPT") return rcpt(line);
    if (verb == "RSET" || verb == "NOOP" || verb == "VRFY" || verb == "ETRN") return junk(verb);
    if (verb == "DATA") {
      peer_.update(index_, [](SessionLog& log) { ++log.data; });
      // DATA is always refused, but each attempt is counted in the log.
      return {"554 5.5.1 Error: no valid recipients"};
    }
    if (verb == "QUIT") return {"221 2.0.0 Bye", std::nullopt, true};
    return {"502 5.5.2 Error: command not recognized"};
  }

  Reply mail_from() {
    // A nested MAIL is refused and leaves the message number and per-message counters unchanged.
    if (message_open_) return {"503 5.5.1 Error: nested MAIL command"};
    ++message_;
    message_open_ = true;
    reset_message();
    return {"250 2.1.0 Ok"};
  }

  void reset_message() {
    message_accepted_ = 0;
    message_rcpts_ = 0;
    message_fails_ = 0;
  }

  Reply junk(const std::string& verb) {
    ++junk_;
    // junk_ counts these commands over the whole session and is never reset. With a limit of 3,
    // the fourth such command closes the session.
    if (rules_.junk_limit && junk_ > rules_.junk_limit->limit) return {kTooManyErrors, std::nullopt, true};
    if (verb == "RSET") {
      // RSET closes the message, so a following RCPT gets 503 until a new MAIL.
      message_open_ = false;
      reset_message();
      return {"250 2.0.0 Ok"};
    }
    if (verb == "NOOP") return {"250 2.0.0 Ok"};
    return {"502 5.5.1 Error: command not implemented"};
  }

  // The harvest defence's count of failed RCPTs, in its scope.
  std::size_t fails() const {
    // Needs rules_.harvest to be set. The Client scope reads the peer's count, shared by all
    // sessions.
    switch (rules_.harvest->scope) {
      case HarvestRule::Scope::Message:
        return message_fails_;
      case HarvestRule::Scope::Session:
        return session_fails_;
      case HarvestRule::Scope::Client:
        return peer_.client_fails();
    }
    return 0;
  }

  Reply rcpt(const std::string& line) {
    const auto address = recipient_of(line);
    // Starts as DishonestRefusal. rcpt_reply overwrites the kind for every other outcome, so the
    // 501, 503, refuse-all and harvest refusals stay dishonest.
    RcptRecord r{address.value_or(line), RcptAnswer::DishonestRefusal, {}, message_, lines_logged_ - 1};
    Reply out = rcpt_reply(address, r.answer);
    r.reply = out.text;
    // Every 5xx, syntax errors included, counts one failure in each of the three scopes, whether
    // or not a harvest rule is set.
    if (reply_code(out.text) >= 500) {
      ++message_fails_;
      ++session_fails_;
      const std::size_t client = peer_.add_client_fail();
      const auto& h = rules_.harvest;
      if (h && h->drop_after &&
          (h->scope == HarvestRule::Scope::Client ? client : fails()) >= *h->drop_after) {
        out.close = true;
      }
      // switched_ is set only when refuse_all exists. Every 5xx from the switch on counts toward
      // its drop.
      if (switched_ && rules_.refuse_all->drop_after && ++switched_refusals_ >= *rules_.refuse_all->drop_after) {
        out.close = true;
      }
    }
    out.rcpt = std::move(r);
    return out;
  }

  // The rules in the order a real server applies them: the limits before the
  // recipient checks, the defences before the mailbox lookup.
  Reply rcpt_reply(const std::optional<std::string>& address, RcptAnswer& kind) {
    if (!address) return {"501 5.1.3 Bad recipient address syntax"};
    if (!message_open_) return {"503 5.5.1 Error: need MAIL command"};
    // Counts every RCPT past the syntax and MAIL checks, deferred and capped ones included.
    ++session_rcpts_;
    const std::string unknown = "550 5.1.1 <" + *address + ">: " + rules_.unknown_text;
    const auto [local, domain] = address_parts(*address);
    const bool exists = rules_.existing.count(twk_core::util::ascii_lower(*address)) != 0;
    // Checked before the cap, so a rate-limited RCPT does not advance message_rcpts_.
    if (rules_.rate_limit && peer_.rate_limited()) {
      kind = RcptAnswer::Deferred;
      return {"450 4.7.1 Error: too many recipients from 127.0.0.1"};
    }
    const auto& cap = rules_.recipient_limit;
    // With counts_every_rcpt, the post-increment counts every RCPT reaching this point. Otherwise
    // only accepted ones count. With limit 2, the third RCPT gets the cap reply; without
    // counts_every_rcpt, that happens only after two 250s.
    const std::size_t counted = cap && cap->counts_every_rcpt ? message_rcpts_++ : message_accepted_;
    if (cap && counted >= cap->limit) {
      const auto& text = cap->reply;
      // The cap reply's own code decides the kind: below 500 it is a deferral, otherwise a
      // dishonest refusal.
      kind = reply_code(text) < 500 ? RcptAnswer::Deferred : RcptAnswer::DishonestRefusal;
      return {text};
    }
    // These 250s come before the refuse-all and harvest rules and are recorded as AcceptedByRule.
    if ((rules_.postmaster_first && local == "postmaster") || rules_.catch_all_domains.count(domain) != 0) {
      return accept(RcptAnswer::AcceptedByRule, kind);
    }
    // With from_rcpt 5, the fifth RCPT of the session and every later one get the unknown-mailbox
    // text but stay dishonest.
    if (rules_.refuse_all && session_rcpts_ >= rules_.refuse_all->from_rcpt) {
      switched_ = true;
      return {unknown};
    }
    // Refuses existing mailboxes too, with the same text, once failures reach refuse_after.
    if (rules_.harvest && fails() >= rules_.harvest->refuse_after) return {unknown};
    const auto& grey = rules_.greylist;
    // Unknown mailboxes are refused honestly before the greylist, so only existing ones get
    // deferred.
    if (grey && grey->after_mailbox_lookup && !exists) {
      kind = RcptAnswer::HonestRefusal;
      return {unknown};
    }
    // Without after_mailbox_lookup, unknown addresses are greylisted too.
    if (grey && peer_.greylisted(*address)) {
      kind = RcptAnswer::Deferred;
      return {"450 4.2.0 <" + *address +
              ">: Recipient address rejected: Greylisted, see http://postgrey.schweikert.ch/help/mx.test.html"};
    }
    if (exists) return accept(RcptAnswer::Accepted, kind);
    kind = RcptAnswer::HonestRefusal;
    return {unknown};
  }

  Reply accept(RcptAnswer how, RcptAnswer& kind) {
    ++message_accepted_;
    kind = how;
    return {"250 2.1.5 Ok"};
  }

  // Sends the reply under the error rules; false when the session is over.
  bool deliver(Reply r) {
    const bool error = reply_code(r.text) >= 400;
    const auto& limit = rules_.error_limit;
    // After errors_ reaches the soft limit, each further error reply waits error_sleep first. If
    // that pause returns false, the session ends unanswered and the RCPT is recorded as None with
    // an empty reply.
    if (error && limit && limit->soft_limit && errors_ >= *limit->soft_limit) {
      if (!reader_.pause(limit->error_sleep)) {
        if (r.rcpt) {
          r.rcpt->answer = RcptAnswer::None;
          r.rcpt->reply.clear();
          record(std::move(*r.rcpt));
        }
        return false;
      }
    }
    if (error) ++errors_;
    if (r.rcpt) record(std::move(*r.rcpt));
    std::string bytes = r.text + "\r\n";
    if (r.close) {
      write_all(fd_, bytes);
      close_session();
      return false;
    }
    // errors_ already includes this reply. With hard_limit 3, the third error reply is sent and
    // then the closing mode applies. Non-error replies never trigger it.
    if (!error || !limit || errors_ < limit->hard_limit) {
      write_all(fd_, bytes);
      return true;
    }
    switch (limit->closing) {
      case ErrorLimitRule::Closing::InTheSameWrite:
        write_all(fd_, bytes + kTooManyErrors + "\r\n");
        break;
      case ErrorLimitRule::Closing::AsTheNextAnswer:
        write_all(fd_, bytes);
        // run answers the client's next line with the closing reply.
        closing_pending_ = true;
        return true;
      case ErrorLimitRule::Closing::AfterADelay:
        write_all(fd_, bytes);
        // The pause's result is ignored: the closing reply goes out either way.
        reader_.pause(limit->closing_delay);
        write_all(fd_, std::string(kTooManyErrors) + "\r\n");
        break;
    }
    close_session();
    return false;
  }

  void answer_with_closing(const std::string& line) {
    if (verb_of(line) == "RCPT") {
      // Any command gets the closing reply, but only an RCPT is recorded, as Closing.
      record({recipient_of(line).value_or(line), RcptAnswer::Closing, kTooManyErrors, message_, lines_logged_ - 1});
    }
    write_all(fd_, std::string(kTooManyErrors) + "\r\n");
    close_session();
  }

  // Ends the session from the server's side: no more bytes go out, and what
  // the client still sends is logged, unanswered, until it closes.
  void close_session() {
    // Set before the shutdown, which ends only the sending side. Reading goes on until the reader
    // returns none, and each RCPT is then recorded as None.
    peer_.update(index_, [](SessionLog& log) { log.closed_by_server = true; });
    ::shutdown(fd_, SHUT_WR);
    while (auto line = reader_.read_line()) {
      log_line(*line);
      if (verb_of(*line) == "RCPT") {
        record({recipient_of(*line).value_or(*line), RcptAnswer::None, {}, message_, lines_logged_ - 1});
      }
    }
  }

  void log_line(const std::string& line) {
    // Mirrors log.lines' size locally, so RCPT records can name their line without taking the
    // lock.
    ++lines_logged_;
    peer_.update(index_, [&](SessionLog& log) { log.lines.push_back(line); });
  }

  void record(RcptRecord r) {
    peer_.update(index_, [&](SessionLog& log) { log.rcpts.push_back(std::move(r)); });
  }

  RuleSmtpPeer& peer_;
  const SmtpRules& rules_;
  int fd_;
  std::size_t index_;
  LineReader reader_;
  std::size_t errors_ = 0;
  std::size_t junk_ = 0;
  std::size_t message_ = 0;  // MAIL FROM commands accepted so far
  bool message_open_ = false;
  std::size_t message_accepted_ = 0;
  std::size_t message_rcpts_ = 0;
  std::size_t message_fails_ = 0;
  std::size_t session_fails_ = 0;
  std::size_t session_rcpts_ = 0;
  std::size_t lines_logged_ = 0;
  bool switched_ = false;  // the refuse-all rule has begun
  std::size_t switched_refusals_ = 0;
  bool closing_pending_ = false;
};

// The rules are lower-cased before the server starts, and each Session reads them through a
// reference.
RuleSmtpPeer::RuleSmtpPeer(SmtpRules rules) : rules_(with_lower_case_names(std::move(rules))) {
  server_.start([this](int fd) -> std::function<void()> {
    std::lock_guard lock(mutex_);
    // The slot is reserved under the lock before the session task runs, so its index is fixed. The
    // notify lets waiters see the new session count.
    const std::size_t index = logs_.size();
    logs_.emplace_back();
    changed_.notify_all();
    return [this, fd, index] {
      Session(*this, fd, index).run();
      ::close(fd);
    };
  });
}

// Stops the server first, since running sessions use this object's rules and logs.
RuleSmtpPeer::~RuleSmtpPeer() { server_.stop(); }

void RuleSmtpPeer::update(std::size_t index, const std::function<void(SessionLog&)>& fn) {
  std::lock_guard lock(mutex_);
  // at() throws on an index without a slot.
  fn(logs_.at(index));
  changed_.notify_all();
}

bool RuleSmtpPeer::rate_limited() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // One fixed window shared by all sessions. It starts at the first RCPT checked and restarts once
  // the window has elapsed. With rcpts 3, the fourth RCPT inside the window is deferred, and
  // deferred RCPTs still count.
  if (!window_start_ || now - *window_start_ >= rules_.rate_limit->window) {
    window_start_ = now;
    window_rcpts_ = 0;
  }
  return ++window_rcpts_ > rules_.rate_limit->rcpts;
}

bool RuleSmtpPeer::greylisted(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // emplace keeps only the first sighting. With a 1 s delay, RCPTs at 0 s and 0.5 s are deferred
  // and one at 1.2 s passes, across sessions.
  const auto [it, first] = first_seen_.emplace(twk_core::util::ascii_lower(address), now);
  return first || now - it->second < rules_.greylist->delay;
}

std::size_t RuleSmtpPeer::add_client_fail() {
  std::lock_guard lock(mutex_);
  return ++client_fails_;
}

std::size_t RuleSmtpPeer::client_fails() const {
  std::lock_guard lock(mutex_);
  return client_fails_;
}

std::vector<SessionLog> RuleSmtpPeer::sessions() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers read a consistent snapshot.
  return logs_;
}

PeerCounts RuleSmtpPeer::counts() const {
  std::lock_guard lock(mutex_);
  PeerCounts c;
  c.sessions = logs_.size();
  for (const auto& log : logs_) {
    c.rcpts += log.rcpts.size();
    c.data += log.data;
  }
  return c;
}

bool RuleSmtpPeer::wait_until(const std::function<bool(const std::vector<SessionLog>&)>& done,
                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock, first at once and then on each notify. The result is
  // its last value, false on timeout.
  return changed_.wait_for(lock, limit, [&] { return done(logs_); });
}

bool RuleSmtpPeer::wait_until_idle(std::chrono::milliseconds limit) const {
  return wait_until(
      [](const std::vector<SessionLog>& logs) {
        // True at once when there are no sessions.
        return std::all_of(logs.begin(), logs.end(), [](const SessionLog& l) { return l.finished; });
      },
      limit);
}

}  // namespace twk_test
