/*
 * Builds the mailbox phase's starting state and plan. Slots are sized a slice at a time, and
 * addresses are grouped by lower-cased domain in order of first appearance. Each group becomes one
 * DNS step that checks its addresses in turn, then looks up the exchangers of the first kept
 * address's domain. DomainDnsStream hands those steps out with at most max(n, 1) running, and
 * counts one down each time the owner calls taken(). apply_domain_dns fills the slots of settled
 * addresses and splits the rest into work items queued on the work group of their primary
 * exchanger. set_result fills a slot only once and mark_group_ready queues a group only while it
 * is not already ready.
 */
#include "core/engine/mailbox_plan.h"

#include <algorithm>

#include "core/email/pattern/address.h"
#include "core/email/address_check.h"
#include "core/runtime/checkpoint.h"
#include "core/util/unicode.h"

namespace twk_core::engine {

MailboxScheduler MailboxScheduler::create(std::size_t total, std::size_t n, ProgressFn progress,
                                          smtp::SharedProber prober) {
  MailboxScheduler s;
  s.slots.resize(total);
  s.progress = std::move(progress);
  s.prober = std::move(prober);
  // n = 0 still allows one batch to run.
  s.max_running = std::max<std::size_t>(n, 1);
  return s;
}

// Starts from zero slots and grows by kPlanSlice with a checkpoint after each step. For total 5000
// the sizes are 2048, 4096 and 5000, with three checkpoints. The reserve keeps the resizes from
// reallocating.
runtime::Task<MailboxScheduler> MailboxScheduler::start(std::size_t total, std::size_t n, ProgressFn progress,
                                                        smtp::SharedProber prober) {
  MailboxScheduler s = create(0, n, std::move(progress), std::move(prober));
  s.slots.reserve(total);
  while (s.slots.size() < total) {
    s.slots.resize(std::min(s.slots.size() + kPlanSlice, total));
    co_await runtime::checkpoint();
  }
  co_return s;
}

std::optional<std::string_view> after_last_at(std::string_view s) {
  const auto at = s.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return s.substr(at + 1);
}

// "mx.ok.com." gives "mx.ok.com"; a name of dots only gives an empty view.
std::string_view strip_trailing_dots(std::string_view s) {
  const auto last = s.find_last_not_of('.');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

void DomainGrouping::reserve(std::size_t addresses) {
  groups_.reserve(addresses);
  by_key_.reserve(addresses);
}

// Text without '@' gets a group of its own with no key, so two such addresses never share a group.
// A new key is copied into keys_memory_ because the map stores a string_view that must outlive the
// local `key`.
void DomainGrouping::add(std::size_t index, std::string_view text) {
  const auto domain = after_last_at(email::cell_address(text));
  if (!domain) {
    groups_.push_back(DomainGroup{{{index, std::string(text)}}});
    return;
  }
  const std::string key = util::ascii_lower(*domain);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) {
    char* kept = static_cast<char*>(keys_memory_.allocate(key.size(), 1));
    std::copy(key.begin(), key.end(), kept);
    it = by_key_.emplace(std::string_view(kept, key.size()), groups_.size()).first;
    groups_.emplace_back();
  }
  groups_[it->second].entries.emplace_back(index, std::string(text));
}

// Erases up to `most` entries from the start of the map. The monotonic resource gives no memory
// back until it is destroyed. plan_mailbox_work calls this until it returns false.
bool DomainGrouping::forget_keys(std::size_t most) {
  auto end = by_key_.begin();
  for (std::size_t k = 0; k < most && end != by_key_.end(); ++k) ++end;
  by_key_.erase(by_key_.begin(), end);
  return !by_key_.empty();
}

std::vector<DomainGroup> DomainGrouping::take() && {
  by_key_.clear();
  return std::move(groups_);
}

DomainDnsStream::DomainDnsStream(std::vector<DomainGroup> groups, cache::SharedMxCache cache, std::size_t n)
    : groups_(std::move(groups)), cache_(std::move(cache)), limit_(std::max<std::size_t>(n, 1)) {}

// Returns nothing once every group has started or `limit_` steps are running. Otherwise it moves
// the group out, so each group's step is made once.
std::optional<runtime::Task<DomainDnsResult>> DomainDnsStream::start_next() {
  if (next_ == groups_.size() || running_ >= limit_) return std::nullopt;
  ++running_;
  return mailbox_domain_dns(std::move(groups_[next_++]), cache_);
}

void DomainDnsStream::taken() {
  // The guard keeps an extra taken() from wrapping the count below zero.
  if (running_ > 0) --running_;
}

runtime::Task<DomainDnsStream> plan_mailbox_work(const util::TextList& addresses, cache::SharedMxCache cache,
                                                 std::size_t n) {
  DomainGrouping grouping;
  grouping.reserve(addresses.size());
  // A checkpoint follows each slice, the last one included. 5000 addresses are added as 2048, 2048
  // and 904.
  for (std::size_t i = 0; i < addresses.size();) {
    const std::size_t end = std::min(i + kPlanSlice, addresses.size());
    for (; i < end; ++i) grouping.add(i, addresses[i]);
    co_await runtime::checkpoint();
  }
  while (grouping.forget_keys(kPlanSlice)) co_await runtime::checkpoint();
  std::vector<DomainGroup> groups = std::move(grouping).take();
  // The phase starts its first lookups right after this one.
  co_await runtime::checkpoint();
  co_return DomainDnsStream(std::move(groups), std::move(cache), n);
}

// The checks share the cache, so later spellings of an already-seen domain can reuse its entry.
// The MX lookup uses the spelling from the first valid result. When no result is valid, or the
// lookup fails, mx_hosts stays empty.
runtime::Task<DomainDnsResult> mailbox_domain_dns(DomainGroup group, cache::SharedMxCache cache) {
  DomainDnsResult out;
  out.results.reserve(group.entries.size());
  for (auto& [index, text] : group.entries) {
    EmailResult r = co_await email::check_email(std::move(text), cache);
    out.results.push_back(IndexedResult{index, std::move(r)});
  }
  const auto first_kept =
      std::find_if(out.results.begin(), out.results.end(), [](const IndexedResult& r) { return r.result.valid; });
  if (first_kept == out.results.end()) co_return out;
  const auto domain = after_last_at(first_kept->result.email);
  if (!domain) co_return out;
  std::string key(*domain);
  resolver::MxLookup lookup = co_await cache->lookup(std::move(key));
  if (lookup) {
    std::vector<resolver::MxRecord>& records = *lookup;
    sort_mx_records(records);
    out.mx_hosts.reserve(records.size());
    for (auto& r : records) out.mx_hosts.push_back(std::move(r.exchange));
  }
  co_return out;
}

void sort_mx_records(std::vector<resolver::MxRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const resolver::MxRecord& a, const resolver::MxRecord& b) {
    // Equal preferences are ordered by exchange bytes, so "a." comes before "b." at preference 10
    // whatever order the resolver gave.
    if (a.preference != b.preference) return a.preference < b.preference;
    return std::string_view(a.exchange) < std::string_view(b.exchange);
  });
}

// Hosts that are empty or only dots are skipped. Domains with no usable host all share the work
// group keyed "".
std::string primary_host_key(const std::vector<std::string>& mx_hosts) {
  for (const auto& h : mx_hosts) {
    const auto name = strip_trailing_dots(h);
    if (!name.empty()) return util::ascii_lower(name);
  }
  return {};
}

void set_result(MailboxScheduler& s, std::size_t index, EmailResult result, MailboxStatus status) {
  // An index out of range or already filled is ignored, so `filled` counts each slot once and
  // progress runs from 1 to the total.
  if (index >= s.slots.size() || s.slots[index]) return;
  s.slots[index] = FilledSlot{std::move(result), status};
  ++s.filled;
  if (s.progress) s.progress(s.filled, s.slots.size());
}

void mark_group_ready(MailboxScheduler& s, std::size_t group) {
  // `is_ready` keeps a group from appearing twice in ready_queue.
  if (group >= s.groups.size() || s.groups[group].is_ready) return;
  s.groups[group].is_ready = true;
  s.ready_queue.push_back(group);
}

void apply_domain_dns(MailboxScheduler& s, DomainDnsResult result) {
  std::vector<IndexedResult> to_probe;
  for (auto& entry : result.results) {
    // Invalid and DNS-failed addresses settle here as NotProbed; only the rest go to the prober.
    if (!entry.result.valid || entry.result.reason == reason::kDnsLookupFailed) {
      set_result(s, entry.index, std::move(entry.result), MailboxStatus::NotProbed);
    } else {
      to_probe.push_back(std::move(entry));
    }
  }
  if (to_probe.empty()) return;
  const std::string domain(after_last_at(to_probe.front().result.email).value_or(std::string_view{}));
  // Domains whose primary exchanger is the same share one work group, created on first use.
  auto [it, fresh] = s.host_groups.try_emplace(primary_host_key(result.mx_hosts), s.groups.size());
  if (fresh) s.groups.emplace_back();
  const std::size_t g = it->second;
  // For 45 addresses to probe this makes items of 20, 20 and 5. Each item carries the domain of
  // the first such address and the group's exchangers.
  for (std::size_t start = 0; start < to_probe.size(); start += kItemAddresses) {
    const std::size_t end = std::min(start + kItemAddresses, to_probe.size());
    WorkItem item{domain, result.mx_hosts, {}, false};
    item.entries.assign(std::make_move_iterator(to_probe.begin() + static_cast<std::ptrdiff_t>(start)),
                        std::make_move_iterator(to_probe.begin() + static_cast<std::ptrdiff_t>(end)));
    s.groups[g].items.push_back(std::move(item));
  }
  mark_group_ready(s, g);
}

}  // namespace twk_core::engine
