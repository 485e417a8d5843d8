#pragma once
// One SMTP reply, the one-byte failure kinds of the SMTP client, and the pure
// assembler that turns received bytes into replies (no socket involved).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/expected.h"

namespace twk_core::smtp {

struct SmtpReply {
  std::uint16_t code = 0;
  std::string text;  // the texts of all lines, joined with one space

  friend bool operator==(const SmtpReply&, const SmtpReply&) = default;
};

enum class SmtpError : std::uint8_t {
  Transport = 0,  // I/O error, peer closed, zero-byte write, or a deadline passed
  Protocol = 1,   // malformed reply, or server bytes that no command asked for
};

// A value or an SmtpError; a default one is a Transport failure, so that a
// result slot can exist before it is filled.
template <class T>
using SmtpResult = error::Expected<T, SmtpError>;

// Limits of one reply.
inline constexpr std::size_t kMaxReplyLineBytes = 2048;  // CR LF included
inline constexpr std::size_t kMaxReplyLines = 64;

// Assembles one reply from bytes as they arrive. Feed it chunks until it is
// done or failed; whatever follows the reply's last LF is left unconsumed.
class ReplyAssembler {
 public:
  enum class State { NeedMore, Done, Failed };

  struct Fed {
    std::size_t consumed = 0;
    State state = State::NeedMore;
  };

  // Consumes bytes up to the end of the reply (or of `data`).
  Fed feed(std::string_view data);
  State state() const { return state_; }
  // The finished reply; valid once, after feed() reported Done.
  SmtpReply take();

 private:
  State finish_line();

  State state_ = State::NeedMore;
  std::string line_;
  std::vector<std::string> texts_;
  std::size_t lines_ = 0;
  std::uint16_t code_ = 0;
};

}  // namespace twk_core::smtp
