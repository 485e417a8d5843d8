// The engine's own cost per address in the DNS phase: 1,000,000 addresses over
// 100,000 domains (or the counts given as arguments), checked through the
// per-run cache against a resolver that answers at once. Prints the wall and
// CPU time per address and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/cache/mx_cache.h"
#include "core/engine/dns_phase.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "bench/instant_resolver.h"
#include "tests/support/fake_resolver.h"

namespace {

// The list as the extraction hands it on: one buffer of texts.
twk_core::util::TextList generate(std::size_t addresses, std::size_t domains) {
  twk_core::util::TextList out;
  out.reserve(addresses, addresses * 32);
  for (std::size_t i = 0; i < addresses; ++i) {
    std::string a = twk_test::text("user", i, "@domain", i % domains, ".example");
    if (i % 50 == 0) a = twk_test::text("not an address ", i);  // a few fail the pattern
    out.push_back(a);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace twk_core;
  const std::size_t addresses_count = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
  const std::size_t domains = argc > 2 ? std::stoul(argv[2]) : 100'000;
  runtime::Runtime rt(argc > 3 ? std::stoul(argv[3]) : 2);
  for (std::size_t workers : {10u, 64u}) {
    auto addresses = generate(addresses_count, domains);
    auto resolver = std::make_shared<twk_bench::InstantResolver>(twk_test::mx("mx.example."));
    std::uint64_t calls = 0;
    engine::ProgressFn progress = [&calls](std::uint64_t, std::uint64_t) { ++calls; };
    const double cpu_start = twk_bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto outcome = runtime::block_on(
        rt.executor(), engine::dns_phase(std::move(addresses), cache::MxCache::create(resolver), workers, progress));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = twk_bench::cpu_seconds() - cpu_start;
    const auto total = static_cast<double>(outcome.total);
    std::printf(
        "dns_phase workers=%zu: %zu addresses, %zu lookups, %zu progress calls, %.3f s, %.2f us/address "
        "(CPU %.2f us/address)\n",
        workers, static_cast<std::size_t>(outcome.total), resolver->calls(), static_cast<std::size_t>(calls),
        took.count(), took.count() * 1e6 / total, cpu * 1e6 / total);
  }
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(twk_bench::peak_kib()) / 1024.0);
  return 0;
}
