#include "core/email/pattern/address.h"

#include <memory>
#include <stdexcept>

#include "core/util/dns_name.h"
#include "core/util/unicode.h"

namespace twk_core::email {

std::string_view cell_address(std::string_view text) {
  const auto semi = text.find(';');
  if (semi != std::string_view::npos) text = text.substr(0, semi);
  return util::trim_white_space(text);
}

std::unique_ptr<RE2> build_email_regex() {
  RE2::Options opts;
  // Every byte is one character: the pattern is pure ASCII, so any byte outside
  // ASCII fails its classes, and invalid UTF-8 cannot upset the engine.
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  auto re = std::make_unique<RE2>(kEmailPattern, opts);
  if (!re->ok()) throw std::logic_error("valid regex: " + re->error());
  return re;
}

const RE2& email_regex() {
  static const std::unique_ptr<RE2> re = build_email_regex();
  return *re;
}

bool matches_email_pattern(std::string_view text) {
  return RE2::FullMatch(text, email_regex());
}

std::optional<std::string_view> checked_domain(std::string_view email) {
  if (!matches_email_pattern(email)) return std::nullopt;
  const auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return std::nullopt;
  // The domain exactly as written: no case folding, no trimming. The pattern
  // lets through names no lookup can ask for ("a..b.com", ".orange.fr", a
  // label over 63 bytes): those are a bad format, not a failed lookup.
  const std::string_view domain = email.substr(at + 1);
  if (!util::fits_dns_name(domain)) return std::nullopt;
  return domain;
}

}  // namespace twk_core::email
