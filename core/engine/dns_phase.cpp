#include "core/engine/dns_phase.h"

#include <algorithm>
#include <utility>

#include "core/email/address.h"
#include "core/runtime/task_set.h"

namespace twk_core::engine {

runtime::Task<IndexedResult> check_address(std::size_t index, std::string text,
                                           cache::SharedMxCache cache) {
  EmailResult result = co_await email::check_email(std::move(text), std::move(cache));
  co_return IndexedResult{index, std::move(result)};
}

runtime::Task<RunOutcome> dns_phase(std::vector<std::string> addresses, cache::SharedMxCache cache,
                                    std::size_t n, ProgressFn progress) {
  n = std::max<std::size_t>(n, 1);
  const std::size_t total = addresses.size();
  // Each result goes straight to its input position: the same order a stable
  // sort by index would give, without the sort.
  std::vector<EmailResult> results(total);
  {
    runtime::TaskSet<IndexedResult> checks(co_await runtime::asio::this_coro::executor);
    std::size_t next = 0;
    std::uint64_t done = 0;
    while (done < total) {
      // Start checks in input order before collecting a finished one.
      while (checks.size() < n && next < total) {
        checks.spawn(check_address(next, std::move(addresses[next]), cache));
        ++next;
      }
      std::optional<IndexedResult> finished = co_await checks.next();
      if (!finished) break;
      results[finished->index] = std::move(finished->result);
      ++done;
      if (progress) progress(done, total);
    }
  }
  progress = nullptr;
  cache.reset();
  co_return split_results(std::move(results));
}

}  // namespace twk_core::engine
