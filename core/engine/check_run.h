#pragma once
// The engine entry of a check run: one cache per run, then the DNS phase, or
// with a prober the port-25 pre-test and the phase it calls for.
#include <cstddef>
#include <string>
#include <vector>

#include "core/engine/progress.h"
#include "core/records/records.h"
#include "core/resolver/mx_resolver.h"
#include "core/runtime/abort_flag.h"
#include "core/runtime/asio.h"
#include "core/smtp/prober.h"

namespace twk_core::engine {

struct RunOptions {
  ProgressFn progress;         // empty: no progress is reported
  smtp::SharedProber prober;   // present only with the mailbox check on
  std::size_t worker_count = 0;  // 0 means 10
  // The run task's own abort flag (AbortHandle::flag()): from the moment its
  // abort is asked for, the run starts no lookup, connection or child, even
  // while the abort itself still waits behind work queued on the run's strand.
  runtime::AbortFlag stop;
};

// The worker count a run uses: 0 means 10; no upper bound here.
constexpr std::size_t effective_worker_count(std::size_t worker_count) {
  return worker_count == 0 ? 10 : worker_count;
}

// Never fails on an address: every problem becomes that address's reason.
runtime::Task<RunOutcome> validate_batch(util::TextList addresses,
                                         resolver::SharedResolver resolver, RunOptions options);

}  // namespace twk_core::engine
