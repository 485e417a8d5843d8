#include "desktop/components/views/processing/validation_task.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/engine/check_run.h"
#include "core/runtime/checkpoint.h"
#include "core/smtp/smtp_prober.h"

namespace twk_desktop::components::views::processing {

using twk_core::engine::RunOptions;
using twk_core::engine::RunOutcome;

void ReportProgress::operator()(std::uint64_t done, std::uint64_t total) {
  if (!throttle_.should_send(done, total)) return;
  if (sender_ && !sender_->is_closed()) sender_->send(Tick::progress(done, total));
}

ProberFactory default_prober_factory() {
  return [] { return twk_core::smtp::SharedProber(twk_core::smtp::default_prober()); };
}

namespace {
twk_core::runtime::Task<RunOutcome> run_checks(twk_core::util::TextList addresses,
                                               twk_core::resolver::SharedResolver resolver,
                                               std::size_t worker_count,
                                               std::optional<TickSender> progress_tx, bool smtp_check,
                                               ProberFactory make_prober, twk_core::runtime::AbortFlag stop) {
  RunOptions options;
  options.stop = std::move(stop);
  options.progress = ReportProgress(std::move(progress_tx));
  if (smtp_check) {
    if (!make_prober) throw std::logic_error("no mailbox prober factory");
    options.prober = make_prober();
    if (!options.prober) throw std::logic_error("the prober factory built no prober");
  }
  options.worker_count = worker_count;
  co_return co_await twk_core::engine::validate_batch(std::move(addresses), std::move(resolver),
                                                      std::move(options));
}
}  // namespace

twk_core::runtime::Task<void> validation_task(twk_core::util::TextList addresses,
                                              twk_core::resolver::SharedResolver resolver,
                                              OutcomeSender outcome_tx, std::size_t worker_count,
                                              std::optional<TickSender> tick_tx, bool smtp_check,
                                              ProberFactory make_prober, twk_core::runtime::AbortFlag stop) {
  std::optional<RunOutcome> outcome;
  try {
    // The callback gets a handle of its own; it is released when the phase ends.
    std::optional<TickSender> progress_tx;
    if (tick_tx) progress_tx.emplace(*tick_tx);
    outcome = co_await run_checks(std::move(addresses), std::move(resolver), worker_count,
                                  std::move(progress_tx), smtp_check, std::move(make_prober), stop);
    // The run's last steps may have been queued ahead of its abort: once the
    // abort is asked for, nothing is sent.
    twk_core::runtime::stop_if_aborted(stop);
  } catch (...) {
    // Abort or an abnormal end: the one-shot closes without a value and no
    // Finished is sent. An abort stays an abort for whoever joins the task.
    const auto e = std::current_exception();
    outcome_tx.reset();
    tick_tx.reset();
    if (twk_core::runtime::is_cancellation(e)) std::rethrow_exception(e);
    co_return;
  }
  outcome_tx.send(std::move(*outcome));  // a receiver that is gone is ignored
  if (tick_tx && !tick_tx->is_closed()) tick_tx->send(Tick::finished());
  tick_tx.reset();
}

void start_validation_run(const twk_core::runtime::AbortHandle& handle, RunRequest r, ProberFactory make_prober) {
  auto task = validation_task(std::move(r.addresses), std::move(r.resolver), std::move(r.outcome_tx), r.worker_count,
                              std::optional(std::move(r.tick_tx)), r.smtp_check, std::move(make_prober),
                              handle.flag());
  // The join handle is dropped at once: the run goes on by itself.
  (void)twk_core::runtime::spawn_under(handle, std::move(task));
}

twk_core::runtime::AbortHandle start_validation_run(twk_core::runtime::Executor runtime, RunRequest request,
                                                    ProberFactory make_prober) {
  auto handle = twk_core::runtime::AbortHandle::before_spawn(twk_core::runtime::make_strand(runtime));
  start_validation_run(handle, std::move(request), std::move(make_prober));
  return handle;
}

}  // namespace twk_desktop::components::views::processing
