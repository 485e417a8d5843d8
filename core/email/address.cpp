#include "core/email/address.h"

#include <memory>
#include <stdexcept>

#include "core/resolver/query_name.h"
#include "core/util/unicode.h"

namespace twk_core::email {

using engine::EmailResult;
namespace reason = engine::reason;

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

namespace {
// A record names a mail exchanger when something is left once every trailing
// dot is removed ("." is the null MX).
bool usable(const resolver::MxRecord& r) {
  return r.exchange.find_last_not_of('.') != std::string::npos;
}
}  // namespace

std::optional<std::string_view> checked_domain(std::string_view email) {
  if (!matches_email_pattern(email)) return std::nullopt;
  const auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return std::nullopt;
  // The domain exactly as written: no case folding, no trimming. The pattern
  // lets through names no lookup can ask for ("a..b.com", ".orange.fr", a
  // label over 63 bytes): those are a bad format, not a failed lookup.
  const std::string_view domain = email.substr(at + 1);
  if (!resolver::fits_dns_name(domain)) return std::nullopt;
  return domain;
}

Verdict lookup_verdict(const resolver::MxLookup& lookup) {
  if (lookup) {
    for (const auto& r : *lookup) {
      if (usable(r)) return Verdict::Deliverable;
    }
    return Verdict::NoMxRecords;
  }
  if (lookup.error() == resolver::MxLookupError::NoSuchDomain) {
    return Verdict::NoSuchDomain;
  }
  return Verdict::LookupFailed;
}

std::string_view verdict_reason(Verdict verdict) {
  switch (verdict) {
    case Verdict::Deliverable: return {};
    case Verdict::InvalidFormat: return reason::kInvalidFormat;
    case Verdict::NoMxRecords: return reason::kNoMxRecords;
    case Verdict::NoSuchDomain: return reason::kDomainDoesNotExist;
    case Verdict::LookupFailed: return reason::kDnsLookupFailed;
  }
  return {};
}

EmailResult email_result(std::string email, Verdict verdict) {
  return {std::move(email), std::string(verdict_reason(verdict)), keeps_address(verdict)};
}

EmailResult classify_lookup(std::string email, const resolver::MxLookup& lookup) {
  return email_result(std::move(email), lookup_verdict(lookup));
}

runtime::Task<EmailResult> check_email(std::string text, cache::SharedMxCache cache) {
  const std::string_view address = cell_address(text);
  const auto domain = checked_domain(address);
  if (!domain) co_return email_result(std::string(address), Verdict::InvalidFormat);
  const resolver::MxLookup lookup = co_await cache->lookup(std::string(*domain));
  co_return classify_lookup(std::string(address), lookup);
}

}  // namespace twk_core::email
