/*
 * Runs the port-25 test. Each configured test host is normalized, connected to through connect_mx,
 * and counted reachable as soon as any complete greeting arrives. All probes race at once with no
 * stagger. The first reachable host marks port 25 usable on the prober. Otherwise the failure
 * kinds decide whether the port looks blocked.
 */
#include "core/smtp/port25.h"

#include <algorithm>
#include <utility>

#include "core/smtp/connect.h"
#include "core/smtp/smtp_prober.h"
#include "core/smtp/wire.h"
#include "core/util/unicode.h"

namespace twk_core::smtp {

using runtime::Task;

std::string normalize_host(std::string_view host) {
  std::string_view h = util::trim_white_space(host);
  while (!h.empty() && h.back() == '.') h.remove_suffix(1);
  return util::ascii_lower(h);
}

Task<TestHostResult> probe_test_host(std::shared_ptr<const SmtpProber> prober, std::string host) {
  auto connect = connect_mx(*prober, normalize_host(host));
  auto connected = co_await std::move(connect);
  // Only a name that never resolved is Unresolved. Every other connect failure counts as
  // Unreachable, which is the kind check_port25_body counts.
  if (!connected)
    co_return connected.error() == ConnectFailure::Unresolved ? TestHostResult::Unresolved : TestHostResult::Unreachable;

  // The greeting gets the connect time-out from this moment.
  SmtpConnection conn(std::move(*connected), prober->config().connect_timeout);
  auto read = read_reply_timeout(conn);
  const auto greeting = co_await std::move(read);
  if (!greeting) co_return TestHostResult::Unreachable;
  // Whatever the code, the host answered. QUIT has its own short limit and
  // its outcome does not matter.
  auto quit = send_quit(conn);
  co_await std::move(quit);
  co_return TestHostResult::Reachable;
}

std::vector<TestHostAttempt> collect_test_hosts(std::shared_ptr<const SmtpProber> prober) {
  std::vector<TestHostAttempt> attempts;
  attempts.reserve(prober->config().test_hosts.size());
  for (const auto& host : prober->config().test_hosts) {
    // The prober and host are lambda parameters, not captures, so each coroutine frame owns its
    // own copies instead of referring to the loop variable.
    attempts.push_back([](std::shared_ptr<const SmtpProber> p, std::string h) -> TestHostAttempt {
      auto probe = probe_test_host(std::move(p), std::move(h));
      const TestHostResult r = co_await std::move(probe);
      // Reachable becomes the race's success value. Unreachable and Unresolved come back as the
      // failure kind.
      if (r == TestHostResult::Reachable) co_return std::monostate{};
      co_return r;
    }(prober, host));
  }
  return attempts;
}

Task<bool> check_port25_body(std::shared_ptr<SmtpProber> prober) {
  // A stagger of zero: every test host is tried at the same time.
  auto race = runtime::staggered_race<std::monostate, TestHostResult>(collect_test_hosts(prober),
                                                                      std::chrono::steady_clock::duration::zero());
  const auto outcome = co_await std::move(race);
  if (outcome.winner) {
    prober->mark_port25_ok();
    // A reachable host proves outgoing port 25 works, so the answer is "not blocked".
    co_return false;
  }
  const auto unreachable = std::count_if(outcome.failures.begin(), outcome.failures.end(),
                                         [](const auto& f) { return f.second == TestHostResult::Unreachable; });
  // Unresolved failures are not counted. With three test hosts, two Unreachable and one Unresolved
  // gives true, while one Unreachable and two Unresolved gives false.
  co_return unreachable >= 2;
}

}  // namespace twk_core::smtp
