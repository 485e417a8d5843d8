#pragma once
// The mailbox phase's state and its planning: addresses grouped by domain, one
// DNS step per domain group, and the hand-over of each group's result to the
// scheduler (settled addresses fill their slot; the others become work items of
// at most 20 addresses queued on the work group of their primary mail host).
// Everything here belongs to one run and is touched by its task only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/cache/mx_cache.h"
#include "core/engine/progress.h"
#include "core/records/records.h"
#include "core/resolver/mx_resolver.h"
#include "core/runtime/asio.h"
#include "core/smtp/prober.h"

namespace twk_core::engine {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The most addresses of one domain in one work item (one DomainJob).
inline constexpr std::size_t kItemAddresses = 20;

// One input address's final result and its status (NotProbed for an address
// that never went to the prober).
struct FilledSlot {
  EmailResult result;
  MailboxStatus status = MailboxStatus::NotProbed;
  friend bool operator==(const FilledSlot&, const FilledSlot&) = default;
};
using ResultSlot = std::optional<FilledSlot>;

// The addresses of one domain key: (input index, input text as given).
struct DomainGroup {
  std::vector<std::pair<std::size_t, std::string>> entries;
};

struct DomainDnsResult {
  std::vector<IndexedResult> results;  // one per group entry, in group order
  std::vector<std::string> mx_hosts;   // the domain's exchangers, best first
};

struct WorkItem {
  std::string domain;
  std::vector<std::string> mx_hosts;
  std::vector<IndexedResult> entries;  // 1 to 20
  bool requeued = false;
  friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

struct WorkGroup {
  std::deque<WorkItem> items;
  std::vector<WorkItem> parked;
  std::optional<Instant> parked_until;
  std::optional<Instant> retry_at;
  std::size_t in_flight = 0;
  std::size_t limit = 1;
  std::uint32_t temp_failures = 0;
  // Batches started before this many had started (their serials below it) were
  // in flight when the last temporary failure was counted: they met the same
  // event and do not count again.
  std::uint64_t failure_mark = 0;
  bool gave_up = false;
  bool is_ready = false;
};

struct MailboxScheduler {
  std::vector<ResultSlot> slots;
  std::size_t filled = 0;
  ProgressFn progress;
  std::vector<WorkGroup> groups;
  std::deque<std::size_t> ready_queue;
  smtp::SharedProber prober;
  std::unordered_set<std::string> failed_providers;
  std::size_t sessions_opened = 0;
  std::unordered_map<std::string, std::size_t> host_groups;
  std::size_t running = 0;
  std::size_t max_running = 1;
  std::uint64_t batches_started = 0;  // the next batch's serial
  bool dns_done = false;

  // The state at the start of a phase of `total` addresses and worker count n.
  static MailboxScheduler create(std::size_t total, std::size_t n, ProgressFn progress,
                                 smtp::SharedProber prober);
  // The same, for the phase itself to await: the slots of a long list are
  // made a slice at a time, each followed by a checkpoint.
  static runtime::Task<MailboxScheduler> start(std::size_t total, std::size_t n, ProgressFn progress,
                                               smtp::SharedProber prober);
};

// The text after the last '@', or nullopt when there is none.
std::optional<std::string_view> after_last_at(std::string_view s);
// The name without its trailing dots.
std::string_view strip_trailing_dots(std::string_view s);

// The domain groups of a run as its addresses come one by one, in order of
// first appearance of their key. The keys and their index live in a few large
// blocks, which are freed at once: a million keys freed one by one would leave
// the allocator a long sweep to do at some later, larger free.
class DomainGrouping {
 public:
  // Room for `addresses` addresses of distinct domains, so that a long list
  // is not rehashed and moved as it grows.
  void reserve(std::size_t addresses);
  void add(std::size_t index, std::string_view text);
  // Once every address has been added: forgets at most `most` of the domain
  // keys, so that a long list's index is undone a part at a time. False once
  // none is left.
  bool forget_keys(std::size_t most);
  std::vector<DomainGroup> take() &&;

 private:
  std::vector<DomainGroup> groups_;
  std::pmr::monotonic_buffer_resource keys_memory_;
  std::pmr::unordered_map<std::string_view, std::size_t> by_key_{&keys_memory_};
};

// The per-domain DNS stream: yields one DomainDnsResult per group, at most
// max(n, 1) group steps at a time. The owner starts steps with start_next()
// and reports each result it has taken with taken().
class DomainDnsStream {
 public:
  DomainDnsStream(std::vector<DomainGroup> groups, cache::SharedMxCache cache, std::size_t n);

  // The next group's DNS step, when one may start now.
  std::optional<runtime::Task<DomainDnsResult>> start_next();
  void taken();
  // Every group's result has been taken.
  bool ended() const { return next_ == groups_.size() && running_ == 0; }

 private:
  std::vector<DomainGroup> groups_;
  cache::SharedMxCache cache_;
  std::size_t limit_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
};

// How many addresses (slots, keys) the phase's setup handles between two
// checkpoints: a few milliseconds of work at most, so that an abort reaches the
// run while it sets up.
inline constexpr std::size_t kPlanSlice = 2048;

// The stream of the domain groups of `addresses`, which the caller awaits at
// once and keeps. A long list is grouped a slice at a time, each followed by a
// checkpoint (core/runtime/checkpoint.h): an aborted run stops there and starts
// no lookup.
runtime::Task<DomainDnsStream> plan_mailbox_work(const util::TextList& addresses, cache::SharedMxCache cache,
                                                 std::size_t n);

// The DNS step of one group: the address checks one after another, then the
// mail exchangers of the first kept address's domain, in priority order.
runtime::Task<DomainDnsResult> mailbox_domain_dns(DomainGroup group, cache::SharedMxCache cache);

// Stable: by preference, then by exchange bytes.
void sort_mx_records(std::vector<resolver::MxRecord>& records);

// The work-group key: the first host not empty without its trailing dots,
// taken without them and ASCII-lower-cased; "" when there is none.
std::string primary_host_key(const std::vector<std::string>& mx_hosts);

void apply_domain_dns(MailboxScheduler& s, DomainDnsResult result);
void set_result(MailboxScheduler& s, std::size_t index, EmailResult result, MailboxStatus status);
void mark_group_ready(MailboxScheduler& s, std::size_t group);

}  // namespace twk_core::engine
