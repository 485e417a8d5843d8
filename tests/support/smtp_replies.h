#pragma once
// Every reply in a run of server bytes, as a reader fed exactly these bytes
// would see them. Header only; for the reply tests and the fuzzer.
#include <string_view>
#include <vector>

#include "core/smtp/reply.h"

namespace twk_test {

// Stops at the first failure (a Protocol entry) or at an incomplete reply.
inline std::vector<twk_core::smtp::SmtpResult<twk_core::smtp::SmtpReply>> parse_replies(std::string_view bytes) {
  using twk_core::smtp::ReplyAssembler;
  std::vector<twk_core::smtp::SmtpResult<twk_core::smtp::SmtpReply>> out;
  ReplyAssembler assembler;
  while (!bytes.empty()) {
    const auto fed = assembler.feed(bytes);
    bytes.remove_prefix(fed.consumed);
    if (fed.state == ReplyAssembler::State::Failed) {
      out.emplace_back(twk_core::smtp::SmtpError::Protocol);
      break;
    }
    if (fed.state == ReplyAssembler::State::NeedMore) break;
    out.emplace_back(assembler.take());
  }
  return out;
}

}  // namespace twk_test
