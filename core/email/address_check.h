#pragma once
// The address check: the per-address result from the pattern
// (core/email/pattern/address.h) and the domain's mail exchangers, looked up through
// the run's cache.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cache/mx_cache.h"
#include "core/records/records.h"
#include "core/resolver/mx_resolver.h"
#include "core/runtime/asio.h"

namespace twk_core::email {

// What the address check decides for one address; its reason text and its
// validity follow from it.
enum class Verdict : std::uint8_t { Deliverable, InvalidFormat, NoMxRecords, NoSuchDomain, LookupFailed };

// The verdict of an MX lookup outcome for an address that matched.
Verdict lookup_verdict(const resolver::MxLookup& lookup);

// The reason text of a verdict: empty for Deliverable.
std::string_view verdict_reason(Verdict verdict);

// Deliverable and LookupFailed keep the address; the others take it out.
constexpr bool keeps_address(Verdict verdict) {
  return verdict == Verdict::Deliverable || verdict == Verdict::LookupFailed;
}

engine::EmailResult email_result(std::string email, Verdict verdict);

// Reason and validity for an MX lookup outcome of an address that matched.
engine::EmailResult classify_lookup(std::string email, const resolver::MxLookup& lookup);

// The result of one address: the pattern, then the lookup of its domain,
// exactly as written, through the run's cache.
runtime::Task<engine::EmailResult> check_email(std::string text, cache::SharedMxCache cache);

}  // namespace twk_core::email
