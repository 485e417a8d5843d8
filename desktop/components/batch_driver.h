#pragma once
// The batch driver: the root component's coroutine that takes the Pending
// entries of the queue, one at a time, through the first read, an automatic
// column choice, the extraction and a check run, and ends on the results view.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/records/records.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "core/resolver/system_resolver.h"
#include "core/runtime/channel.h"
#include "core/runtime/spawn_blocking.h"
#include "desktop/components/views/processing/validation_task.h"
#include "desktop/queued_file.h"
#include "desktop/state.h"
#include "ui/signal.h"

namespace twk_desktop::components::batch_driver {

// One pass over the queue, please.
struct BatchMsg {
  friend bool operator==(const BatchMsg&, const BatchMsg&) = default;
};

// What one entry's check run is started with.
using views::processing::RunRequest;

// The driver's work outside the interface thread. Tests hand in fakes.
struct BatchDeps {
  std::function<twk_core::runtime::Task<twk_core::runtime::JobResult<twk_core::fileparser::FileAnalysis>>(
      std::string path)>
      analyze;
  std::function<twk_core::runtime::Task<twk_core::runtime::JobResult<twk_core::fileparser::ParsedEmails>>(
      std::string path, twk_core::fileparser::ParseOptions options)>
      parse;
  // Starts the check run detached: nothing is kept that could abort it.
  std::function<void(RunRequest)> start_run;

  // The real jobs on `blocking_pool` and validation_task on `runtime`.
  static BatchDeps real(twk_core::runtime::Executor blocking_pool, twk_core::runtime::Executor runtime,
                        views::processing::ProberFactory make_prober = views::processing::default_prober_factory());
};

// Replaces the status of the entry at `index` through one whole-queue write
// (past the end: the queue is written back unchanged).
void set_file_status(const state::AppState& state, std::size_t index, FileStatus status);
// The same for the entry's outcome, stored as a shared value.
void set_file_outcome(const state::AppState& state, std::size_t index, twk_core::engine::RunOutcome outcome);

// The coroutine body: one pass per message until every sender is gone.
// `batch_stop` is read before each entry; true ends the pass there.
twk_core::runtime::Task<void> batch_driver(twk_core::runtime::UnboundedReceiver<BatchMsg> messages,
                                           twk_core::resolver::ResolverContext resolver,
                                           state::AppState state, twk_ui::Signal<bool> batch_stop,
                                           BatchDeps deps);

}  // namespace twk_desktop::components::batch_driver
