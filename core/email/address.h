#pragma once
// The address check: the address proper of a cell, the address pattern, and the
// per-address result from the pattern and the domain's mail exchangers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "core/cache/mx_cache.h"
#include "core/engine/records.h"
#include "core/runtime/asio.h"

namespace twk_core::email {

// The address pattern, exactly as every part of the program compiles it
// (case-sensitive, no flags; both letter cases are in the classes). The last
// label is two or more letters, or an internationalised one in its ASCII form
// ("xn--" and letters, digits or hyphens, as in example.xn--p1ai).
inline constexpr std::string_view kEmailPattern =
    R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.(?:[a-zA-Z]{2,}|[xX][nN]--[a-zA-Z0-9-]+)$)";

// The address a cell stands for: its text up to the first ';', trimmed of
// Unicode White_Space at both ends. A view into `text`.
std::string_view cell_address(std::string_view text);

// Compiles kEmailPattern; throws std::logic_error ("valid regex: ...") if the
// engine refuses it, which is a defect of the build, never of an input.
std::unique_ptr<RE2> build_email_regex();

// The compiled pattern, built once per process on first use and shared.
const RE2& email_regex();

// True when the whole text matches the address pattern.
bool matches_email_pattern(std::string_view text);

// What the address check decides for one address; its reason text and its
// validity follow from it.
enum class Verdict : std::uint8_t { Deliverable, InvalidFormat, NoMxRecords, NoSuchDomain, LookupFailed };

// The domain (exactly as written) of an address proper that matches the
// pattern, splits into two pieces at the at sign and whose domain can be a DNS
// name; nullopt when its format is invalid. A view into `email`; nothing is
// copied.
std::optional<std::string_view> checked_domain(std::string_view email);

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
