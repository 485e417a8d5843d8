// The mailbox probe end to end on loopback: 1,000 addresses over 10 domains,
// sent to the prober in batches as the engine sends them (jobs of at most 20
// addresses, at most 60 addresses per call, 10 calls in flight), against
// aiosmtpd (or the scripted peer when aiosmtpd is not installed). Prints
// addresses per second, SMTP sessions opened, and RCPT commands per address:
// with sessions reused and the catch-all test once per domain, close to one.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_set.h"
#include "core/smtp/smtp_prober.h"
#include "tests/support/smtp_peer.h"

namespace {

using namespace twk_core;
using Endpoint = boost::asio::ip::tcp::endpoint;

// There are 10 domains × 100 addresses = 1,000 addresses, split into 5 jobs of 20 per domain.
constexpr std::size_t kDomains = 10;
constexpr std::size_t kPerDomain = 100;
constexpr std::size_t kJobSize = 20;
constexpr std::size_t kJobsPerCall = 3;  // 60 addresses
constexpr std::size_t kInFlight = 10;

runtime::Task<std::vector<Endpoint>> loopback_lookup(std::uint16_t port) {
  co_return std::vector<Endpoint>{{boost::asio::ip::make_address("127.0.0.1"), port}};
}

std::vector<std::vector<smtp::DomainJob>> make_batches() {
  std::vector<std::vector<smtp::DomainJob>> batches;
  for (std::size_t d = 0; d < kDomains; ++d) {
    std::string domain = "d";
    domain += std::to_string(d);
    domain += ".test";
    std::vector<smtp::DomainJob> batch;
    for (std::size_t start = 0; start < kPerDomain; start += kJobSize) {
      // The domain's single MX host is "mx.<domain>", and addresses are filled in below.
      smtp::DomainJob job{domain, {"mx." + domain}, {}};
      for (std::size_t i = start; i < start + kJobSize && i < kPerDomain; ++i) {
        // One address in ten does not exist.
        job.addresses.push_back((i % 10 == 9 ? "unknown" : "user") + std::to_string(i) + "@" + domain);
      }
      batch.push_back(std::move(job));
      // std::exchange hands over the full three-job batch and leaves an empty one for the next
      // jobs.
      if (batch.size() == kJobsPerCall) batches.push_back(std::exchange(batch, {}));
    }
    // With 5 jobs per domain and 3 per call, each domain gives one 60-address batch and one
    // 40-address batch, 20 batches in all, never mixing domains.
    if (!batch.empty()) batches.push_back(std::move(batch));
  }
  return batches;
}

runtime::Task<std::size_t> run_all(smtp::SharedSmtpProber prober, std::vector<std::vector<smtp::DomainJob>> batches) {
  runtime::TaskSet<std::size_t> set(co_await runtime::asio::this_coro::executor);
  // start_one captures these by reference, which holds because every spawned task is awaited
  // before run_all returns.
  std::size_t next = 0, checked = 0, running = 0;
  auto start_one = [&] {
    // The prober and jobs are parameters, not captures, so the coroutine frame owns its own
    // copies.
    set.spawn([](smtp::SharedSmtpProber p, std::vector<smtp::DomainJob> jobs) -> runtime::Task<std::size_t> {
      auto results = co_await p->verify_jobs(std::move(jobs));
      std::size_t n = 0;
      // The statuses across all results are counted as the addresses checked in this call.
      for (const auto& r : results) n += r.statuses.size();
      co_return n;
    }(prober, std::move(batches[next++])));
    ++running;
  };
  while (next < batches.size() && running < kInFlight) start_one();
  while (running > 0) {
    auto done = co_await set.next();
    --running;
    // running drops on every completion, but only a present result adds to checked.
    if (done) checked += *done;
    if (next < batches.size()) start_one();
  }
  co_return checked;
}

}  // namespace

int main() {
  std::optional<twk_test::AiosmtpdServer> aiosmtpd;
  std::optional<twk_test::ScriptedSmtpPeer> scripted;
  std::uint16_t port = 0;
  std::atomic<std::size_t> scripted_rcpts{0};
  if (twk_test::AiosmtpdServer::available()) {
    aiosmtpd.emplace();
    port = aiosmtpd->port();
  } else {
    scripted.emplace(std::vector{twk_test::simple_mta([&](const std::string& a) -> std::string {
                       ++scripted_rcpts;
                       // Addresses starting with "tw-verify-" or "unknown" get 550, and all others
                       // get 250.
                       const bool unknown = a.rfind("tw-verify-", 0) == 0 || a.rfind("unknown", 0) == 0;
                       return unknown ? "550 5.1.1 unknown\r\n" : "250 ok\r\n";
                     })},
                     false, true);
    port = scripted->port();
  }

  smtp::SmtpProbeConfig config;
  config.allow_private_addresses = true;
  config.test_hosts = {"127.0.0.1"};
  config.port = port;
  // The lookup ignores the host name it is given and always returns the peer's port.
  config.host_lookup = [port](std::string, std::uint16_t) { return loopback_lookup(port); };
  auto prober = smtp::new_prober(config);

  runtime::Runtime rt(2);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t checked = runtime::block_on(rt.executor(), run_all(prober, make_batches()));
  // The elapsed time includes building the batches, since make_batches runs after start is taken.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::size_t sessions = 0, rcpts = 0;
  if (aiosmtpd) {
    const auto s = aiosmtpd->stats();
    sessions = s.sessions;
    rcpts = s.rcpts;
  } else {
    sessions = scripted->accepted();
    rcpts = scripted_rcpts;
  }
  std::printf("smtp_probe (%s): %zu addresses over %zu domains in %.2f s, %.0f addresses/s\n",
              aiosmtpd ? "aiosmtpd" : "scripted peer", checked, kDomains, took.count(),
              static_cast<double>(checked) / took.count());
  std::printf("  SMTP sessions opened: %zu; RCPT commands: %zu, %.3f per checked address\n", sessions, rcpts,
              static_cast<double>(rcpts) / static_cast<double>(checked));
  return 0;
}
