// The engine's own cost per address in the DNS phase: 1,000,000 addresses over
// 100,000 domains, checked through the per-run cache against a resolver that
// answers at once. Prints addresses per second and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cache/mx_cache.h"
#include "core/engine/dns_phase.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/fake_resolver.h"

namespace {

std::vector<std::string> generate(std::size_t addresses, std::size_t domains) {
  std::vector<std::string> out;
  out.reserve(addresses);
  for (std::size_t i = 0; i < addresses; ++i) {
    std::string a = twk_test::text("user", i, "@domain", i % domains, ".example");
    if (i % 50 == 0) a = twk_test::text("not an address ", i);  // a few fail the pattern
    out.push_back(std::move(a));
  }
  return out;
}

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main() {
  using namespace twk_core;
  constexpr std::size_t kAddresses = 1'000'000;
  constexpr std::size_t kDomains = 100'000;
  runtime::Runtime rt(2);
  for (std::size_t workers : {10u, 64u}) {
    auto addresses = generate(kAddresses, kDomains);
    auto resolver = twk_test::FakeResolver::create(twk_test::mx("mx.example."));
    std::uint64_t calls = 0;
    engine::ProgressFn progress = [&calls](std::uint64_t, std::uint64_t) { ++calls; };
    const auto start = std::chrono::steady_clock::now();
    auto outcome = runtime::block_on(
        rt.executor(), engine::dns_phase(std::move(addresses), cache::MxCache::create(resolver), workers, progress));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("dns_phase workers=%zu: %zu addresses, %zu lookups, %.2f s, %.0f addresses/s, %.2f us/address\n",
                workers, static_cast<std::size_t>(outcome.total), resolver->calls(), took.count(),
                static_cast<double>(outcome.total) / took.count(), took.count() * 1e6 / static_cast<double>(outcome.total));
  }
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(peak_rss_kib()) / 1024.0);
  return 0;
}
