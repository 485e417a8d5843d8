#pragma once
// The texts a conversation puts into its commands: the EHLO name, the checks
// that keep unsafe text off the wire, and the catch-all test's local part.
#include <string>
#include <string_view>

#include "core/smtp/config.h"
#include "core/smtp/job_state.h"
#include "core/smtp/stream.h"

namespace twk_core::smtp {

// Keeps only ASCII letters, digits, "." and "-", in their order.
std::string filter_hostname_chars(std::string_view text);

// Non-empty, every byte in 33..126, and neither "<" nor ">": safe inside
// "MAIL FROM:<...>" and "RCPT TO:<...>".
bool is_safe_smtp_arg(std::string_view text);

// Advances next_address past every address that is_safe_smtp_arg refuses,
// marking each Discarded; stops at the first safe address or the end.
void skip_unsafe_addresses(JobState& state);

// The configured helo_name when it still names a host after filtering; else
// the local address of the stream as an address literal ("[192.0.2.1]",
// "[IPv6:2001:db8::1]"), or "[127.0.0.1]" when it cannot be read.
std::string ehlo_name(const SmtpProbeConfig& config, const TcpStream& stream);

// "tw-verify-" and 16 lower-case hex digits: SipHash-1-3 of the wall-clock time
// under a per-thread random key, so that test names neither repeat nor can
// be guessed by the server.
std::string catch_all_local_part();

}  // namespace twk_core::smtp
