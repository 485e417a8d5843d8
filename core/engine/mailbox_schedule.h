#pragma once
// The mailbox phase's decisions, free of timers and sockets: which probe
// batches start now (within the global and per-group limits), how a finished
// batch is applied (statuses, back-off, give-up, second attempts), how work is
// closed, and when the network looks blocked. `now` is always passed in; the
// functions answer with the batches to start and the instants to wake at.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/mailbox_plan.h"

namespace twk_core::engine {

// A batch to start: 1 to 16 items, at most 60 addresses, of one work group.
// `serial` counts the batches of the phase in the order they started.
struct ProbeBatch {
  std::vector<WorkItem> items;
  std::size_t group = 0;
  std::uint64_t serial = 0;
};

// Wake the group at this instant (back-off or a parked second attempt).
struct WakeAt {
  Instant at;
  std::size_t group = 0;
  friend bool operator==(const WakeAt&, const WakeAt&) = default;
};

struct ProbeBatchResult {
  std::vector<WorkItem> items;
  std::vector<std::vector<std::size_t>> positions;  // per item: entry -> job address index
  std::vector<smtp::DomainProbeResult> results;      // per job, in job order
  std::size_t group = 0;
  std::uint64_t serial = 0;  // the batch's ProbeBatch::serial
};

inline constexpr std::size_t kMinBatchItems = 8;
inline constexpr std::size_t kMaxBatchItems = 16;
inline constexpr std::size_t kMaxBatchAddresses = 60;
// Early stop: this many failed providers, no session, port 25 never reached.
inline constexpr std::size_t kEarlyStopProviders = 5;
// The end-of-phase judgement on port 25.
inline constexpr std::size_t kBlockedProviders = 2;

// Starts every batch the limits allow (counting it as running) and closes the
// work of given-up or stopped groups.
std::vector<ProbeBatch> schedule_mailbox_work(MailboxScheduler& s, Instant now);

// Applies one finished batch; answers the timers to set.
std::vector<WakeAt> apply_probe_results(MailboxScheduler& s, ProbeBatchResult batch, Instant now);

// Closes every entry of the item with the status (labels applied).
void close_work_item(MailboxScheduler& s, WorkItem item, MailboxStatus status);

// The provider a mail host counts as: its last two labels, ASCII lower case.
std::string mx_host_key(std::string_view host);

bool port25_blocked_check(const MailboxScheduler& s, std::size_t threshold);

// The jobs of a batch (one per item, addresses without ASCII-case duplicates)
// and, per item, each entry's index in its job's addresses.
std::pair<std::vector<smtp::DomainJob>, std::vector<std::vector<std::size_t>>> build_jobs(
    const std::vector<WorkItem>& items);

// The status label rule: 2, 3 and 4 mark the address invalid with their label.
void apply_status_label(EmailResult& r, MailboxStatus status);

}  // namespace twk_core::engine
