#pragma once
// The run task of one check: spawned on the runtime by the processing view and
// by the batch driver. It reports Tick progress, delivers the RunOutcome on its
// one-shot channel, then sends Finished and releases its senders. Aborting it
// sends neither the outcome nor Finished; an abnormal end closes the one-shot
// without a value.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/progress.h"
#include "core/records/records.h"
#include "core/resolver/mx_resolver.h"
#include "core/runtime/channel.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/spawn.h"
#include "core/smtp/prober.h"
#include "desktop/components/views/processing/tick.h"

namespace twk_desktop::components::views::processing {

using TickSender = twk_core::runtime::UnboundedSender<Tick>;
using OutcomeSender = twk_core::runtime::OneShotSender<twk_core::engine::RunOutcome>;

// Builds the run's mailbox prober (called once, only with the mailbox check on).
using ProberFactory = std::function<twk_core::smtp::SharedProber()>;

// The production factory: the SMTP prober with its default configuration.
ProberFactory default_prober_factory();

// The run's progress callback: throttles (done, total) and sends Progress on
// its own handle of the Tick channel; a closed channel is ignored.
class ReportProgress {
 public:
  explicit ReportProgress(std::optional<TickSender> sender) : sender_(std::move(sender)) {}
  void operator()(std::uint64_t done, std::uint64_t total);

 private:
  std::optional<TickSender> sender_;
  twk_core::engine::ProgressThrottle throttle_;
};

// worker_count 0 means 10. With smtp_check, `make_prober` builds the run's
// prober (the SMTP prober unless told otherwise); a factory that is empty or
// yields no prober ends the run abnormally. `stop` is the abort flag of the
// task this runs as: once it is raised the run starts no lookup or connection
// and sends nothing, even before the abort itself has reached it.
twk_core::runtime::Task<void> validation_task(twk_core::util::TextList addresses,
                                              twk_core::resolver::SharedResolver resolver,
                                              OutcomeSender outcome_tx, std::size_t worker_count,
                                              std::optional<TickSender> tick_tx, bool smtp_check,
                                              ProberFactory make_prober = default_prober_factory(),
                                              twk_core::runtime::AbortFlag stop = {});

// What one check run is started with.
struct RunRequest {
  twk_core::util::TextList addresses;
  twk_core::resolver::SharedResolver resolver;
  OutcomeSender outcome_tx;
  std::size_t worker_count = 0;
  TickSender tick_tx;
  bool smtp_check = true;
};

// Spawns validation_task for the request under `handle` (made with
// AbortHandle::before_spawn) and lets it run by itself: only the handle can
// stop it, and once aborted, before the spawn too, the run never starts.
void start_validation_run(const twk_core::runtime::AbortHandle& handle, RunRequest request, ProberFactory make_prober);

// The same on a new strand of `runtime`, giving the handle.
twk_core::runtime::AbortHandle start_validation_run(twk_core::runtime::Executor runtime, RunRequest request,
                                                    ProberFactory make_prober);

}  // namespace twk_desktop::components::views::processing
