#pragma once
// The mailbox phase of a check run: the per-domain DNS stream feeds the
// scheduler, probe batches and timers run as children of the run's task, and at
// the end every address has a slot that is tallied into the outcome.
#include <cstddef>
#include <string>
#include <vector>

#include "core/cache/mx_cache.h"
#include "core/engine/mailbox_schedule.h"
#include "core/engine/progress.h"
#include "core/records/records.h"
#include "core/runtime/abort_flag.h"
#include "core/runtime/asio.h"
#include "core/smtp/prober.h"

namespace twk_core::engine {

// The probe task of one batch: one DomainJob per item, one verify_jobs call.
// A prober call that ends abnormally counts as no answer (status 5 for all).
runtime::Task<ProbeBatchResult> probe_domain_task(std::vector<WorkItem> items, smtp::SharedProber prober,
                                                  std::size_t group);

// Sleeps until the instant, then yields the group.
runtime::Task<std::size_t> delayed_requeue(Instant at, std::size_t group);

// The outcome of the slots, in input order, with its mailbox counts.
RunOutcome tally_slots(std::vector<ResultSlot>& slots, bool port25_blocked);

// The whole phase; its outcome always has a mailbox part. Never fails. Once
// `stop` (the run's abort flag) is raised it starts no DNS step, probe batch
// or timer.
runtime::Task<RunOutcome> mailbox_phase(util::TextList addresses, cache::SharedMxCache cache,
                                        std::size_t n, ProgressFn progress, smtp::SharedProber prober,
                                        runtime::AbortFlag stop = {});

}  // namespace twk_core::engine
