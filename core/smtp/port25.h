#pragma once
// The port-25 test: before any domain is probed, connect to the test hosts
// (the inbound mail exchangers of large providers) all at once and judge from
// how they fail whether outgoing port 25 is blocked.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/asio.h"
#include "core/runtime/staggered_race.h"

namespace twk_core::smtp {

class SmtpProber;

enum class TestHostResult : std::uint8_t {
  Unreachable = 0,  // resolved, but no connection or no complete reply in time
  Unresolved = 1,   // no usable address within the connect time-out
  Reachable = 2,    // connected, and the server sent a complete reply
};

// A host name as the probe uses it: white space trimmed at both ends, every
// final "." removed, ASCII letters lower-cased.
std::string normalize_host(std::string_view host);

// Connects to the host and reads its greeting within the connect time-out;
// any complete reply, whatever its code, makes it reachable (then QUIT, at
// most 2 s, its outcome ignored).
runtime::Task<TestHostResult> probe_test_host(std::shared_ptr<const SmtpProber> prober, std::string host);

using TestHostAttempt = runtime::Task<runtime::AttemptResult<std::monostate, TestHostResult>>;

// One pending probe per test host, in list order; anything but Reachable is a
// failure of the race.
std::vector<TestHostAttempt> collect_test_hosts(std::shared_ptr<const SmtpProber> prober);

// True (blocked) when no test host was reachable and at least two were
// Unreachable. A reachable host ends the test at once and sets port25_ok.
runtime::Task<bool> check_port25_body(std::shared_ptr<SmtpProber> prober);

}  // namespace twk_core::smtp
