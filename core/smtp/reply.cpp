/*
 * Turns SMTP reply bytes into SmtpReply values. feed splits the input into LF-ended lines under a
 * hard byte cap, and finish_line checks each line's code and continuation mark. take then joins
 * the collected line texts and resets the assembler for the next reply.
 */
#include "core/smtp/reply.h"

#include "core/util/unicode.h"
#include "core/util/utf8.h"

namespace twk_core::smtp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ReplyAssembler::Fed ReplyAssembler::feed(std::string_view data) {
  Fed fed;
  while (state_ == State::NeedMore && fed.consumed < data.size()) {
    const auto rest = data.substr(fed.consumed);
    auto lf = rest.find('\n');
    // A chunk without LF is taken whole and waits in line_ until a later feed completes the line.
    auto take = lf == std::string_view::npos ? rest.size() : lf + 1;
    // The line buffer never holds more than one byte past the limit: that
    // byte already refuses the line.
    const std::size_t room = kMaxReplyLineBytes + 1 - line_.size();
    // Cutting take and dropping the LF means the over-long line fails below even when its LF lay
    // inside this chunk. consumed stops at the byte that broke the limit.
    if (take > room) {
      take = room;
      lf = std::string_view::npos;
    }
    line_.append(rest.substr(0, take));
    fed.consumed += take;
    if (line_.size() > kMaxReplyLineBytes) {
      state_ = State::Failed;
    } else if (lf != std::string_view::npos) {
      state_ = finish_line();
    }
  }
  fed.state = state_;
  return fed;
}

ReplyAssembler::State ReplyAssembler::finish_line() {
  // Invalid UTF-8 bytes are replaced rather than rejected. Only trailing white space is trimmed,
  // so a leading space keeps the line from starting with digits and fails it.
  const std::string decoded = util::utf8_lossy(line_);
  line_.clear();
  const std::string_view line = util::trim_white_space_end(decoded);
  ++lines_;

  if (line.size() < 3) return State::Failed;
  std::uint16_t code = 0;
  if (is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2])) {
    code = static_cast<std::uint16_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
  } else if (line[0] == '+' && is_digit(line[1]) && is_digit(line[2])) {
    code = static_cast<std::uint16_t>((line[1] - '0') * 10 + (line[2] - '0'));
  } else {
    return State::Failed;
  }
  if (lines_ == 1) {
    code_ = code;
  } else if (code != code_) {
    return State::Failed;
  }

  std::string_view text;
  // Text starts at index 4 whatever byte index 3 holds. If index 4 continues a multi-byte
  // character, the line contributes an empty text instead of a broken character.
  if (line.size() > 4 && !util::is_utf8_continuation(static_cast<unsigned char>(line[4]))) {
    text = util::trim_white_space(line.substr(4));
  }
  texts_.emplace_back(text);

  // Only '-' at index 3 continues the reply; a bare three-digit line ends it.
  const bool continued = line.size() >= 4 && line[3] == '-';
  if (!continued) return State::Done;
  // A 64th line that still continues fails, so a reply holds at most kMaxReplyLines lines.
  return lines_ >= kMaxReplyLines ? State::Failed : State::NeedMore;
}

SmtpReply ReplyAssembler::take() {
  SmtpReply reply;
  reply.code = code_;
  // One extra byte per text is reserved for the joining spaces.
  std::size_t size = texts_.size();
  for (const auto& t : texts_) size += t.size();
  reply.text.reserve(size);
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i > 0) reply.text.push_back(' ');
    reply.text += texts_[i];
  }
  *this = ReplyAssembler{};
  // The assembler has already been reset to its initial state, so the same object can read the
  // next reply.
  return reply;
}

}  // namespace twk_core::smtp
