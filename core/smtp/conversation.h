#pragma once
// One SMTP conversation with a mail exchanger: greeting, EHLO (HELO as the
// fallback), then per served job one or more mail transactions (RSET between
// them, MAIL FROM, an optional catch-all test recipient, at most 20 RCPT TO,
// an optional re-test), and QUIT. One command at a time; never DATA, never
// STARTTLS; the EHLO extensions are not used.
//
// What a refusal is worth is decided in evidence.h. A transaction that ends
// with refusals that nothing of it vouched for asks the re-test of an
// address the server accepted before: the transaction's first acceptance,
// else the conversation's most recent one, else one the mail host accepted
// earlier in the run. Refusals asked again (a job's `alone_from`) go one per
// transaction, so that each has its own re-test.
//
// A 421 ends the session whatever bytes follow it: the connection sends
// nothing after it, so no QUIT, and a command that would still follow (after
// a 421 to the re-test) fails as on a closed connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/asio.h"
#include "core/smtp/config.h"
#include "core/smtp/job_state.h"
#include "core/smtp/wire.h"

namespace twk_core::smtp {

enum class SessionEnd : std::uint8_t {
  Finished = 0,
  Reconnect = 1,
  Temporary = 2,
  Permanent = 3,
  Unexpected = 4,
};

// What a conversation needs of its prober: the configuration and what all
// conversations of a run share (catch-all states, held refusals, and what the
// mail host on the other end accepted).
class ConversationHost {
 public:
  virtual ~ConversationHost() = default;
  virtual const SmtpProbeConfig& probe_config() const = 0;
  virtual std::optional<DomainState> domain_state(std::string_view domain) const = 0;
  virtual void record_domain_state(std::string_view domain, DomainState state) = 0;
  // An address that this conversation's mail host accepted earlier in the
  // run, of any domain it serves that is not catch-all; the most recent.
  virtual std::optional<std::string> accepted_address() const = 0;
  virtual void record_accepted(std::string_view address) = 0;
  // Refusals that nothing vouched for when they were answered.
  virtual void record_held(std::string_view domain, std::string_view address) = 0;
  virtual std::size_t held_count(std::string_view domain) const = 0;
};

// 4xx Temporary, 5xx Permanent, anything else Unexpected.
SessionEnd session_end_for_code(std::uint16_t code);

// Sends QUIT (nothing once the server has sent 421); Unexpected when QUIT
// failed, else `end`.
runtime::Task<SessionEnd> end_with_quit(SmtpConnection& conn, SessionEnd end);

// Runs the conversation over `stream` for the jobs at the positions `served`
// (in that order), writing answers, next_address, catch_all, session_opened
// and status into `jobs`. The stream is closed when it ends. Dropping the
// operation (the session deadline, a cancel) closes it without QUIT.
// `host` and `jobs` must outlive the operation.
runtime::Task<SmtpResult<SessionEnd>> run_conversation(ConversationHost& host,
                                                       TcpStream stream,
                                                       std::vector<JobState>& jobs,
                                                       std::vector<std::size_t> served);

}  // namespace twk_core::smtp
