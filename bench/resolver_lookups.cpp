// Lookups per second for 10,000 distinct domains through one run's MxCache,
// 64 lookups in flight, against dnsmasq on loopback. The resolver thread
// should keep up with the server rather than be the bottleneck.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "core/cache/mx_cache.h"
#include "core/resolver/system_resolver.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_set.h"
#include "tests/support/dns_peer.h"

using namespace twk_core;

namespace {

// Each index gets its own dnsmasq --mx-host option in main, so every name has exactly one MX
// answer, and each timed pass makes this many lookups.
constexpr int kDomains = 10000;
// This is how many worker coroutines run_all spawns, and so the most lookups that can be waiting
// at once.
constexpr int kWorkers = 64;

// For example, i = 42 gives "d42.bench.test"; each index gives a distinct name, so a fresh cache
// misses on all of them.
std::string domain(int i) {
  std::string d(1, 'd');
  d += std::to_string(i);
  d += ".bench.test";
  return d;
}

struct Tally {
  int answered = 0;
  int failed = 0;
};

// kWorkers workers on the run's strand, each taking the next domain.
runtime::Task<Tally> run_all(cache::SharedMxCache cache, std::vector<std::string> domains) {
  auto ex = co_await runtime::asio::this_coro::executor;
  // This cursor is shared by all workers, and each reads and advances it with no co_await in
  // between, so on the strand each index is handed out once.
  auto next = std::make_shared<std::size_t>(0);
  auto shared = std::make_shared<std::vector<std::string>>(std::move(domains));
  runtime::TaskSet<Tally> workers(ex);
  for (int w = 0; w < kWorkers; ++w) {
    // The inputs are passed as parameters rather than captures because a coroutine frame keeps
    // copies of its parameters but not of a temporary lambda's captures.
    workers.spawn([](cache::SharedMxCache c, std::shared_ptr<std::size_t> idx,
                     std::shared_ptr<std::vector<std::string>> names) -> runtime::Task<Tally> {
      Tally t;
      while (*idx < names->size()) {
        // The reference stays valid across the co_await because the shared vector is never
        // modified after it is built.
        const std::string& d = (*names)[(*idx)++];
        auto got = co_await c->lookup(d);
        // A lookup that errors and one that succeeds with an empty list both count as failed.
        if (got.ok() && !got->empty()) {
          ++t.answered;
        } else {
          ++t.failed;
        }
      }
      co_return t;
    }(cache, next, shared));
  }
  Tally total;
  // next() yields each finished worker's Tally until the set is drained.
  while (auto t = co_await workers.next()) {
    total.answered += t->answered;
    total.failed += t->failed;
  }
  co_return total;
}

// This makes one full pass and reports domains.size() / secs; for example, 10,000 lookups in 0.5 s
// prints 20000 lookups/s.
Tally timed(runtime::Runtime& rt, const char* what, const cache::SharedMxCache& c,
            const std::vector<std::string>& domains) {
  const auto start = std::chrono::steady_clock::now();
  const Tally t = runtime::block_on(rt.executor(), run_all(c, domains));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-24s %8.0f lookups/s (%.3f s, %d answered, %d failed)\n", what,
              static_cast<double>(domains.size()) / secs, secs, t.answered, t.failed);
  return t;
}

}  // namespace

int main() {
  std::vector<std::string> options;
  std::vector<std::string> domains;
  for (int i = 0; i < kDomains; ++i) {
    domains.push_back(domain(i));
    // For example, i = 7 gives "--mx-host=d7.bench.test,mx.d7.bench.test,10".
    options.push_back("--mx-host=" + domain(i) + ",mx." + domain(i) + ",10");
  }
  twk_test::DnsmasqServer dns(options);

  resolver::ResolverConfig cfg;
  cfg.servers = {{dns.address(), dns.port()}};
  auto created = resolver::new_resolver(cfg);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().message.c_str());
    return 1;
  }
  runtime::Runtime rt(4);
  auto mx_cache = cache::MxCache::create(std::move(created).value());
  std::printf("distinct domains: %d, workers: %d\n", kDomains, kWorkers);
  // The cache is fresh, so every lookup goes to dnsmasq; the second pass on the same cache
  // measures hits.
  const Tally first = timed(rt, "dnsmasq, misses", mx_cache, domains);
  // The hit pass's tally is only printed and does not affect the exit code.
  timed(rt, "dnsmasq, hits", mx_cache, domains);

  // The same lookups against the in-process scripted server, which answers at
  // once: the resolver's own ceiling.
  twk_test::ScriptedDnsServer fast([](const twk_test::DnsQuestion& q) {
    // The reply is one MX record with preference 10 pointing at mx.<name>, the same shape as the
    // dnsmasq options.
    return twk_test::DnsReply::records({twk_test::DnsRecord::mx(q.name, 10, "mx." + q.name)});
  });
  cfg.servers = {{fast.address(), fast.port()}};
  // A new cache over the scripted server makes this pass all misses again.
  auto scripted = cache::MxCache::create(std::move(resolver::new_resolver(cfg)).value());
  const Tally ceiling = timed(rt, "scripted server, misses", scripted, domains);
  // The exit code is 1 if any lookup failed in the dnsmasq miss pass or the scripted pass.
  return first.failed == 0 && ceiling.failed == 0 ? 0 : 1;
}
