#pragma once
// The DNS phase: every address gets its result from the address check alone
// (pattern and MX lookup through the run's cache), at most n checks at a time,
// with a progress call after each result; the outcome is in input order.
#include <cstddef>

#include "core/cache/mx_cache.h"
#include "core/engine/progress.h"
#include "core/records/records.h"
#include "core/runtime/asio.h"

namespace twk_core::engine {

// n is at least 1 (the run has already turned 0 into 10). The outcome has no
// mailbox part. The callback and the cache handle are released before it returns.
runtime::Task<RunOutcome> dns_phase(util::TextList addresses, cache::SharedMxCache cache,
                                    std::size_t n, ProgressFn progress);

}  // namespace twk_core::engine
