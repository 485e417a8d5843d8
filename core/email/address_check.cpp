/*
 * Turns one cell's text into an EmailResult. check_email takes the address proper and returns
 * InvalidFormat with no lookup when the pattern or DNS-name check fails. Otherwise it awaits the
 * run's cache on the domain as written and maps the outcome to a Verdict, from which the reason
 * text and the keep flag both follow.
 */
#include "core/email/address_check.h"

#include "core/email/pattern/address.h"

namespace twk_core::email {

using engine::EmailResult;
namespace reason = engine::reason;

namespace {
// A record names a mail exchanger when something is left once every trailing
// dot is removed ("." is the null MX).
bool usable(const resolver::MxRecord& r) {
  // For example "mx." keeps 'm' and is usable, while "." , "..." and "" leave nothing and are not.
  return r.exchange.find_last_not_of('.') != std::string::npos;
}
}  // namespace

Verdict lookup_verdict(const resolver::MxLookup& lookup) {
  if (lookup) {
    for (const auto& r : *lookup) {
      // One usable record is enough wherever it stands, so a null MX beside a real exchanger still
      // gives Deliverable; an empty list falls through to NoMxRecords.
      if (usable(r)) return Verdict::Deliverable;
    }
    return Verdict::NoMxRecords;
  }
  if (lookup.error() == resolver::MxLookupError::NoSuchDomain) {
    return Verdict::NoSuchDomain;
  }
  // Every error other than NoSuchDomain lands here, and LookupFailed keeps the address.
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
  // The domain is a view into text, which stays in this coroutine's frame across the await; the
  // cache is handed its own copy as its key.
  const resolver::MxLookup lookup = co_await cache->lookup(std::string(*domain));
  co_return classify_lookup(std::string(address), lookup);
}

}  // namespace twk_core::email
