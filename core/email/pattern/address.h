#pragma once
// What an address is as written, free of I/O: the address proper of a cell,
// the address pattern, and the domain that a lookup may ask for. The column
// detector and the cleaned copy use it without the asynchronous check, which
// core/email/address_check.h adds on top (the lookup of the domain).
#include <memory>
#include <optional>
#include <string_view>

#include <re2/re2.h>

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

// The domain (exactly as written) of an address proper that matches the
// pattern, splits into two pieces at the at sign and whose domain can be a DNS
// name; nullopt when its format is invalid. A view into `email`; nothing is
// copied.
std::optional<std::string_view> checked_domain(std::string_view email);

}  // namespace twk_core::email
