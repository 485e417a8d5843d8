// Feeds arbitrary server bytes to the reply assembler in arbitrary chunk sizes
// (the first byte picks the chunk size, as reads of any length would deliver
// them) and classifies every reply it yields. Checks that chunking never
// changes the result and that the line and reply limits hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/smtp/classify.h"
#include "core/smtp/reply.h"
#include "tests/support/smtp_replies.h"

using namespace twk_core::smtp;
using twk_test::parse_replies;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<SmtpResult<SmtpReply>> chunked;
  ReplyAssembler a;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const auto piece = rest.substr(0, chunk);
    std::size_t used = 0;
    while (used < piece.size()) {
      const auto fed = a.feed(piece.substr(used));
      used += fed.consumed;
      if (fed.state == ReplyAssembler::State::Failed) {
        chunked.emplace_back(SmtpError::Protocol);
        rest = {};
        break;
      }
      if (fed.state == ReplyAssembler::State::Done) chunked.emplace_back(a.take());
    }
    if (!rest.empty()) rest.remove_prefix(piece.size());
  }

  const auto whole = parse_replies(bytes);
  if (whole != chunked) std::abort();

  for (const auto& r : whole) {
    if (!r.ok()) continue;
    // A reply has at most 64 lines of at most 2048 bytes; a replaced byte grows to three.
    if (r.value().text.size() > kMaxReplyLines * kMaxReplyLineBytes * 3) std::abort();
    const auto c = classify_reply(r.value());
    if (static_cast<int>(c.category) > 5) std::abort();
    (void)is_too_many_recipients(r.value());
  }
  // The classifier also sees texts that never came through the assembler.
  (void)classify_reply({static_cast<std::uint16_t>(data[0] % 4 == 0 ? 550 : 554), std::string(bytes)});
  return 0;
}
