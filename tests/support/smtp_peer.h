#pragma once
// A scripted SMTP server on loopback for byte-exact client tests. Each accepted
// connection plays the next script: send raw bytes (one write each, so replies
// can be split across writes or sent two at once), expect a command line, answer
// every further line through a function, pause, stay silent or close. Every line
// the client sends is recorded per connection, so tests assert exact commands.
// The peer runs on its own thread with plain blocking sockets, independent of
// the runtime under test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <map>
#include <vector>

#include "core/smtp/conversation.h"
#include "core/smtp/run_memory.h"
#include "tests/support/loopback_socket.h"

namespace twk_test {

class SmtpScript {
 public:
  // What a responder answers to one command line (without CR LF).
  struct Answer {
    std::string bytes;   // sent as one write; may be empty
    bool close = false;  // close the connection after sending
  };
  using Responder = std::function<Answer(const std::string& line)>;

  // Sends raw bytes in one write.
  SmtpScript& send(std::string bytes);
  // Sends the bytes in pieces, one write each, pausing `gap` between them so
  // the client most likely sees them in separate reads.
  SmtpScript& send_split(std::vector<std::string> pieces,
                         std::chrono::milliseconds gap = std::chrono::milliseconds(20));
  // Reads one line; when it is not `line` the peer records a mismatch and closes.
  SmtpScript& expect(std::string line);
  // Reads one line, whatever it is.
  SmtpScript& expect_any();
  // expect(line) then send(reply).
  SmtpScript& reply(std::string line, std::string bytes);
  SmtpScript& pause(std::chrono::milliseconds d);
  // Answers every further line with `fn` until the client closes.
  SmtpScript& respond(Responder fn);
  // Calls `fn` on the peer's thread (to tell a test how far the script got).
  SmtpScript& notify(std::function<void()> fn);
  // Closes the connection now.
  SmtpScript& close();
  // Reads lines without answering until the client closes (the default end of
  // every script, so the transcript also holds what came after the last step).
  SmtpScript& stay_silent();

  struct Step {
    enum class Kind { Send, Expect, ExpectAny, Pause, Respond, Notify, Close, Silent } kind;
    std::string text;
    std::chrono::milliseconds delay{0};
    Responder fn;
    std::function<void()> note;
  };
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// What one connection received.
struct SmtpTranscript {
  std::vector<std::string> lines;  // each line without its line end
  std::string raw;                 // every byte received
  std::vector<std::string> mismatches;
  bool closed_by_client = false;
};

class ScriptedSmtpPeer {
 public:
  // Listens on 127.0.0.1 (or ::1 with ipv6), port 0. Connections beyond the
  // scripts given are answered with the last script again when `repeat_last`.
  explicit ScriptedSmtpPeer(std::vector<SmtpScript> scripts, bool ipv6 = false,
                            bool repeat_last = false);
  ~ScriptedSmtpPeer();
  ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
  ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  std::string address() const { return ipv6_ ? "::1" : "127.0.0.1"; }

  // Waits (up to `limit`) until `n` connections have finished their scripts.
  bool wait_for_connections(std::size_t n,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Transcripts of the finished connections, in accept order.
  std::vector<SmtpTranscript> transcripts() const;
  // Connections accepted so far.
  std::size_t accepted() const;

 private:
  std::function<void()> accepted(int fd);
  void serve_into(int fd, const SmtpScript& script, SmtpTranscript& t);
  void play(const SmtpScript& script, LineReader& reader, int fd, SmtpTranscript& t);

  std::vector<SmtpScript> scripts_;
  bool ipv6_;
  bool repeat_last_;
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  std::vector<SmtpTranscript> transcripts_;  // by accept order
  std::vector<bool> finished_;
  std::size_t accepted_ = 0;
};

// What a conversation needs of a prober, without one: a configuration (reply
// timeout 5 s) and what the run learned, the mail host being `mail_host`.
class TestConversationHost : public twk_core::smtp::ConversationHost {
 public:
  twk_core::smtp::SmtpProbeConfig config;
  twk_core::smtp::RunMemory memory;
  std::string mail_host = "mx.test";
  TestConversationHost();
  const twk_core::smtp::SmtpProbeConfig& probe_config() const override { return config; }
  std::optional<twk_core::smtp::DomainState> domain_state(std::string_view domain) const override {
    return memory.state(domain);
  }
  void record_domain_state(std::string_view domain, twk_core::smtp::DomainState state) override {
    memory.record_state(domain, state);
  }
  std::optional<std::string> accepted_address() const override { return memory.accepted_on(mail_host); }
  void record_accepted(std::string_view address) override { memory.record_accepted(mail_host, address); }
  void record_held(std::string_view domain, std::string_view address) override {
    memory.record_held(domain, address);
  }
  std::size_t held_count(std::string_view domain) const override { return memory.held_count(domain); }
};

// A command line with the catch-all test name ("RCPT TO:<tw-verify-" and 16
// hex digits) shown as "RCPT TO:<*@domain>", so expectations stay exact.
std::string mask_catch_all(const std::string& line);

// A well-behaved mail server: greets, accepts EHLO, MAIL FROM and RSET, answers
// QUIT with 221 and closes; every RCPT TO gets `rcpt(address)` (the text
// between the angle brackets), which returns the raw reply bytes.
SmtpScript simple_mta(std::function<std::string(const std::string& address)> rcpt);

// `refusal` followed by "421 4.7.0 mx.test Error: too many errors" as the
// pieces of separate writes: the whole in one write, the 421 cut inside its
// first line, and its two-line form cut between the lines.
std::vector<std::vector<std::string>> closing_cuts(const std::string& refusal);

// How a server that has begun refusing everyone ends the session after its
// last refusal.
enum class RefusalEnding {
  ClosingInTheSameWrite,    // "421 ... too many errors" in the refusal's write, then it closes
  ClosingInAWriteOfItsOwn,  // the 421 50 ms after the refusal; then it reads on, answering nothing
  ClosingAsTheNextAnswer,   // the 421 as the answer to the next command, then it closes
  Close,                    // it closes
  Silence,                  // it answers nothing more
};

// A server that greets, accepts EHLO and MAIL FROM, refuses the catch-all
// test name, accepts the first of `addresses` and refuses the next
// `refusals` with "550 5.1.1 ... User unknown", each refusal but the last
// followed by the client's re-test of the first, which it accepts; after the
// last refusal it ends as `ending` says, before that one's re-test.
SmtpScript refusing_after_first(const std::vector<std::string>& addresses, std::size_t refusals,
                                RefusalEnding ending);

// One such ending, with the client limits under which it is tried.
struct RefusalEndingCase {
  const char* name;
  RefusalEnding ending;
  bool closing;  // the server sends 421
  std::chrono::milliseconds reply_timeout;
  std::optional<std::chrono::milliseconds> session_deadline;  // none: the default
};

// The 421 in the refusal's write, in a write of its own and as the next
// answer; the close; the reply time-out; the session deadline.
std::vector<RefusalEndingCase> refusal_endings();

// A job for refusing_after_first: its number of addresses and of refusals.
struct RefusalJob {
  std::size_t addresses;
  std::size_t refusals;
  std::string label() const;
};

// 4, 5 and 12 addresses with three refusals, and 5 with two.
std::vector<RefusalJob> refusal_jobs();

// A server that refuses the catch-all test name, accepts a1@a.test, refuses
// a2@a.test, and then ends the session with 421 followed by more bytes:
// "\r\n", "221 bye\r\n" or "x". The 421 comes in the refusal's write (so the
// re-test of a1 that would vouch for the refusal meets it), or, once that
// re-test was accepted, after RSET's 250 (so MAIL FROM meets it) or as RSET's
// answer. After it the server reads on without answering.
struct ClosingWithTail {
  std::string name;
  SmtpScript script;
  bool vouched;  // the re-test was answered (and RSET sent) before the 421
};
std::vector<ClosingWithTail> closing_with_tails();

// A real SMTP server: Debian's aiosmtpd under /usr/bin/python3 on 127.0.0.1,
// on a port it binds itself (port 0). Recipients are answered by their local
// part's prefix:
//   unknown*   550 5.1.1 user unknown          full*      552 5.2.2 mailbox full
//   disabled*  550 account disabled (text)     later*     450 4.2.1 mailbox busy
//   policy*    550 5.7.1 rejected by policy    multi*     a three-line 550 5.1.1 reply
//   tw-verify-* (the catch-all test) 550 5.1.1, except on domains that start
//   with "catchall", which accept every name; anything else 250.
// In the mode RefusesAllAfterThreeRefusals, once a session has had three 5xx
// replies to RCPT TO, every further recipient of it gets 550 5.1.1, the way
// servers that defend against address harvesting answer.
class AiosmtpdServer {
 public:
  enum class Mode { Plain, RefusesAllAfterThreeRefusals };

  // False when python3-aiosmtpd is not installed.
  static bool available();

  // Throws std::runtime_error when the server does not come up.
  explicit AiosmtpdServer(Mode mode = Mode::Plain);
  ~AiosmtpdServer();
  AiosmtpdServer(const AiosmtpdServer&) = delete;
  AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

  std::uint16_t port() const { return port_; }

  struct Stats {
    std::size_t sessions = 0;  // connections accepted
    std::size_t rcpts = 0;     // RCPT TO commands answered
    std::size_t data = 0;      // DATA commands seen (must stay 0)
  };
  Stats stats();

 private:
  std::string ask(const std::string& line);
  void stop();

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace twk_test
