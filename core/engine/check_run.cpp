#include "core/engine/check_run.h"

#include <utility>

#include "core/cache/mx_cache.h"
#include "core/engine/dns_phase.h"
#include "core/engine/mailbox_phase.h"

namespace twk_core::engine {

namespace {
// Port 25 found blocked: nothing was probed; the kept addresses whose lookup did
// not fail count as skipped.
MailboxStats blocked_stats(const RunOutcome& out) {
  MailboxStats stats;
  const std::uint64_t kept = out.valid.size();
  stats.skipped = kept > out.dns_failed ? kept - out.dns_failed : 0;
  stats.port25_blocked = true;
  return stats;
}
}  // namespace

runtime::Task<RunOutcome> validate_batch(util::TextList addresses,
                                         resolver::SharedResolver resolver, RunOptions options) {
  const std::size_t n = effective_worker_count(options.worker_count);
  // The run's lookups all start in its cache, its connections in its prober.
  auto cache = cache::MxCache::create(std::move(resolver), options.stop);
  if (options.prober) options.prober->stop_on(options.stop);
  if (!options.prober) {
    co_return co_await dns_phase(std::move(addresses), std::move(cache), n, std::move(options.progress));
  }
  // The pre-test reports no progress.
  const bool blocked = co_await options.prober->check_port25();
  if (blocked) {
    options.prober.reset();
    RunOutcome out =
        co_await dns_phase(std::move(addresses), std::move(cache), n, std::move(options.progress));
    out.mailbox = blocked_stats(out);
    co_return out;
  }
  co_return co_await mailbox_phase(std::move(addresses), std::move(cache), n, std::move(options.progress),
                                   std::move(options.prober), std::move(options.stop));
}

}  // namespace twk_core::engine
