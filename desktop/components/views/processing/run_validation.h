#pragma once
// The single-file check behind the processing view: starts the engine's run
// with the extracted addresses, follows its progress and, when its outcome
// arrives, shows the results.
#include <cstdint>
#include <functional>

#include "core/resolver/system_resolver.h"
#include "core/runtime/spawn.h"
#include "desktop/components/views/processing/validation_task.h"
#include "desktop/state.h"
#include "ui/signal.h"

namespace twk_desktop::components::views::processing {

enum class RunStatus : std::uint8_t { Running = 0, Finished = 1, Failed = 2 };

// Starts a check run detached under the given handle, which alone can abort it.
using RunStarter = std::function<void(RunRequest, const twk_core::runtime::AbortHandle&)>;

struct ValidationSetup {
  twk_core::resolver::ResolverContext resolver;
  state::AppState state;
  twk_ui::Signal<RunStatus> run_status;
  // The run's handle, made before the run: once it is aborted (Cancel, the
  // view's end) nothing more is started or written, wherever the task is.
  twk_core::runtime::AbortHandle run_handle;
  RunStarter start_run;
};

// Ends at once during a multi-file run (the batch driver checks the files).
// The run gets the only senders of its channels, so a run that ends without
// delivering its outcome (abnormally, or dropped) ends the wait and reports
// "validation task ended unexpectedly" instead of leaving the view waiting.
twk_core::runtime::Task<void> run_validation(ValidationSetup setup);

}  // namespace twk_desktop::components::views::processing
