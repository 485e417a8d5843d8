// A whole check run (the run task, mailbox check off) of 100,000 addresses over
// 10,000 domains, with the system resolver pointed at a real name server on
// loopback. scripts/bench.sh starts unbound with the zone these domains live in
// and measures its own rate with dnsperf; this program reads the port from
// TWK_BENCH_DNS_PORT and that rate from TWK_BENCH_SERVER_QPS. Prints the run's
// time, microseconds per address, lookups per second against the server's rate
// and the peak resident memory; for reference, the rate of the resolver alone
// with as many lookups in flight, measured just before each run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/resolver/system_resolver.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "core/runtime/task_set.h"
#include "desktop/components/views/processing/validation_task.h"

using namespace twk_core;
namespace processing = twk_desktop::components::views::processing;

namespace {

constexpr std::size_t kAddresses = 100'000;
constexpr std::size_t kDomains = 10'000;  // the zone scripts/bench.sh generates

std::string domain(std::size_t i) { return "d" + std::to_string(i) + ".bench.test"; }

// The list as the extraction hands it on: one buffer of texts.
util::TextList generate() {
  util::TextList out;
  out.reserve(kAddresses, kAddresses * 32);
  for (std::size_t i = 0; i < kAddresses; ++i) {
    out.push_back("user" + std::to_string(i) + "@" + domain(i % kDomains));
  }
  return out;
}

// Every domain once, straight through the resolver, `workers` lookups in flight.
runtime::Task<void> bare_lookups(resolver::SharedResolver resolver, std::size_t workers) {
  auto next = std::make_shared<std::size_t>(0);
  runtime::TaskSet<std::monostate> set(co_await runtime::asio::this_coro::executor);
  for (std::size_t w = 0; w < workers; ++w) {
    set.spawn([](resolver::SharedResolver r, std::shared_ptr<std::size_t> at) -> runtime::Task<std::monostate> {
      while (*at < kDomains) co_await r->lookup_mx(domain((*at)++));
      co_return std::monostate{};
    }(resolver, next));
  }
  while (co_await set.next()) {
  }
}

double bare_rate(runtime::Runtime& rt, const resolver::SharedResolver& resolver, std::size_t workers) {
  const auto start = std::chrono::steady_clock::now();
  runtime::block_on(rt.executor(), bare_lookups(resolver, workers));
  return static_cast<double>(kDomains) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Run {
  engine::RunOutcome outcome;
  double seconds = 0;
  std::size_t ticks = 0;
};

Run run_once(runtime::Runtime& rt, const resolver::SharedResolver& resolver, std::size_t workers) {
  auto addresses = generate();
  auto [otx, orx] = runtime::oneshot<engine::RunOutcome>();
  auto [ttx, trx] = runtime::unbounded_channel<processing::Tick>();
  const auto start = std::chrono::steady_clock::now();
  auto task = runtime::spawn(rt.executor(), processing::validation_task(std::move(addresses), resolver, std::move(otx),
                                                                        workers, std::move(ttx), false));
  auto outcome = runtime::block_on(rt.executor(), orx.recv());
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome) r.outcome = std::move(*outcome);
  runtime::block_on(rt.executor(), task.join());
  while (trx.try_recv()) ++r.ticks;
  return r;
}

}  // namespace

int main() {
  const char* port_env = std::getenv("TWK_BENCH_DNS_PORT");
  if (port_env == nullptr) {
    std::printf("check_run_dns: no name server given (TWK_BENCH_DNS_PORT); run it through scripts/bench.sh\n");
    return 0;
  }
  const char* qps_env = std::getenv("TWK_BENCH_SERVER_QPS");
  const double server_qps = qps_env != nullptr ? std::atof(qps_env) : 0.0;

  resolver::ResolverConfig cfg;
  cfg.servers = {{"127.0.0.1", static_cast<std::uint16_t>(std::atoi(port_env))}};
  auto created = resolver::new_resolver(cfg);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().message.c_str());
    return 1;
  }
  auto resolver = std::move(created).value();
  runtime::Runtime rt;  // as the application sizes it

  bool all_answered = true;
  for (std::size_t workers : {10u, 64u}) {
    const double bare = bare_rate(rt, resolver, workers);
    twk_bench::reset_peak();
    const Run r = run_once(rt, resolver, workers);
    const double lookups_per_s = static_cast<double>(kDomains) / r.seconds;
    std::printf(
        "check run workers=%zu: %zu addresses over %zu domains, %.3f s, %.2f us/address, %.0f lookups/s "
        "(%.2f of the server's %.0f/s; the resolver alone %.0f/s), %zu valid, %zu invalid, %zu lookups failed, "
        "%zu ticks, peak %.1f MiB\n",
        workers, static_cast<std::size_t>(r.outcome.total), kDomains, r.seconds,
        r.seconds * 1e6 / static_cast<double>(kAddresses), lookups_per_s,
        server_qps > 0 ? lookups_per_s / server_qps : 0.0, server_qps, bare, r.outcome.valid.size(),
        r.outcome.invalid.size(), static_cast<std::size_t>(r.outcome.dns_failed), r.ticks,
        static_cast<double>(twk_bench::peak_kib()) / 1024.0);
    all_answered = all_answered && r.outcome.total == kAddresses && r.outcome.valid.size() == kAddresses &&
                   r.outcome.dns_failed == 0;
  }
  return all_answered ? 0 : 1;
}
