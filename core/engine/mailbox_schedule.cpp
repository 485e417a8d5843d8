/*
 * Decides the mailbox phase's probe work: schedule_mailbox_work pops ready groups, releases due
 * second attempts, closes given-up or stopped groups and cuts batches, while apply_probe_results
 * writes statuses back into slots, sets aside first-time temporary failures and adjusts each
 * group's limit, back-off and give-up state. Both share the scheduler's counters (running,
 * batches_started, sessions_opened, failed_providers), and each started batch must have its result
 * applied so that running and in_flight are released. build_jobs turns a batch into prober jobs
 * plus the positions that map each answered status back to its entry.
 */
#include "core/engine/mailbox_schedule.h"

#include <algorithm>
#include <unordered_map>

#include "core/util/unicode.h"

namespace twk_core::engine {

namespace {

// True only with no session opened so far, at least threshold distinct failed providers, a prober
// present, and port 25 reported unreachable.
bool early_stop(const MailboxScheduler& s, std::size_t threshold) {
  // The prober is asked last, only when the cheap tests hold.
  return s.sessions_opened == 0 && s.failed_providers.size() >= threshold && s.prober &&
         !s.prober->port25_reachable();
}

// Queued items first (front to back), then parked ones.
void close_group(MailboxScheduler& s, WorkGroup& g, bool stopped_not_given_up) {
  // Moved-from containers are only valid but unspecified, so they are cleared explicitly and the
  // group is left empty whatever status its entries get.
  std::deque<WorkItem> items = std::move(g.items);
  std::vector<WorkItem> parked = std::move(g.parked);
  g.items.clear();
  g.parked.clear();
  g.parked_until.reset();
  // A stop skips first attempts; everything in a given-up group, and any second attempt, ends
  // Inconclusive.
  auto status_of = [&](const WorkItem& item) {
    return stopped_not_given_up && !item.requeued ? MailboxStatus::Skipped : MailboxStatus::Inconclusive;
  };
  for (auto& item : items) {
    const auto st = status_of(item);
    close_work_item(s, std::move(item), st);
  }
  for (auto& item : parked) {
    const auto st = status_of(item);
    close_work_item(s, std::move(item), st);
  }
}

std::vector<WorkItem> take_batch(WorkGroup& g) {
  // free is the group's unused concurrency, or 1 when none is left, which also keeps the division
  // below away from zero.
  const std::size_t free = g.limit > g.in_flight ? g.limit - g.in_flight : 1;
  // The ceiling of queued items over free slots, clamped to 8 to 16: 40 items with limit 3 give
  // 14, then 13 and 13 as in_flight grows.
  const std::size_t per = (g.items.size() + free - 1) / free;
  const std::size_t k = std::clamp(per, kMinBatchItems, kMaxBatchItems);
  std::vector<WorkItem> batch;
  std::size_t addresses = 0;
  // Whole items are taken up to k, stopping before one that would push the batch past 60
  // addresses; the first item is always taken, so a larger single item still starts. Items of 20
  // addresses stop at three.
  while (batch.size() < k && !g.items.empty()) {
    addresses += g.items.front().entries.size();
    if (!batch.empty() && addresses > kMaxBatchAddresses) break;
    batch.push_back(std::move(g.items.front()));
    g.items.pop_front();
  }
  return batch;
}

}  // namespace

void apply_status_label(EmailResult& r, MailboxStatus status) {
  // Only statuses that marks_invalid accepts change the result; the others leave valid and reason
  // as DNS set them.
  if (!marks_invalid(status)) return;
  r.valid = false;
  r.reason = std::string(mailbox_status_label(status));
}

void close_work_item(MailboxScheduler& s, WorkItem item, MailboxStatus status) {
  // set_result ignores a slot that is already filled, so entries settled earlier keep their
  // status.
  for (auto& entry : item.entries) {
    apply_status_label(entry.result, status);
    set_result(s, entry.index, std::move(entry.result), status);
  }
}

std::vector<ProbeBatch> schedule_mailbox_work(MailboxScheduler& s, Instant now) {
  std::vector<ProbeBatch> started;
  // Computed once per call, so the prober is asked at most once per scheduling pass.
  const bool stop = early_stop(s, kEarlyStopProviders);
  while (!s.ready_queue.empty()) {
    const std::size_t gi = s.ready_queue.front();
    s.ready_queue.pop_front();
    if (gi >= s.groups.size()) continue;
    WorkGroup& g = s.groups[gi];
    // The group has left the queue, so its flag is cleared; the branches below set it again
    // whenever they requeue it.
    g.is_ready = false;
    // Parked second attempts rejoin the queue only after the DNS stream has ended, when nothing
    // else is queued, and once their delay has passed.
    if (s.dns_done && g.items.empty() && (!g.parked_until || *g.parked_until <= now)) {
      for (auto& item : g.parked) g.items.push_back(std::move(item));
      g.parked.clear();
      g.parked_until.reset();
    }
    // Tested before the empty check, so a stop or give-up closes even an idle group.
    if (g.gave_up || stop) {
      close_group(s, g, !g.gave_up);
      continue;
    }
    // A group that cannot start now leaves the queue; a result or a timer must mark it ready
    // again.
    if (g.items.empty() || g.in_flight >= g.limit || (g.retry_at && *g.retry_at > now)) continue;
    // At the global limit the group goes back to the front, keeping its turn, and the pass ends.
    if (s.running >= s.max_running) {
      g.is_ready = true;
      s.ready_queue.push_front(gi);
      return started;
    }
    // The serial is read before the increment, so serials count from 0 in start order.
    started.push_back(ProbeBatch{take_batch(g), gi, s.batches_started++});
    ++g.in_flight;
    ++s.running;
    // A group that can still start more is queued at the back, letting the other groups take their
    // turns.
    if (!g.items.empty() && g.in_flight < g.limit && !g.is_ready) {
      g.is_ready = true;
      s.ready_queue.push_back(gi);
    }
  }
  return started;
}

std::vector<WakeAt> apply_probe_results(MailboxScheduler& s, ProbeBatchResult batch, Instant now) {
  // Without a prober the default limits apply.
  const smtp::ProbeLimits limits = s.prober ? s.prober->probe_limits() : smtp::ProbeLimits{};
  if (s.running > 0) --s.running;
  std::vector<WakeAt> wakes;
  bool opened = false;
  std::uint8_t severity = 0;
  std::vector<WorkItem> requeued;
  static const smtp::DomainProbeResult kNoResult{};
  // A job with no result uses an empty one with no statuses, so every entry of that item ends
  // Inconclusive.
  for (std::size_t j = 0; j < batch.items.size(); ++j) {
    WorkItem& item = batch.items[j];
    const smtp::DomainProbeResult& result = j < batch.results.size() ? batch.results[j] : kNoResult;
    if (result.session_opened) {
      ++s.sessions_opened;
      opened = true;
    }
    for (const auto& host : result.failed_hosts) s.failed_providers.insert(mx_host_key(host));
    severity = std::max(severity, result.severity);
    std::vector<IndexedResult> set_aside;
    for (std::size_t e = 0; e < item.entries.size(); ++e) {
      IndexedResult& entry = item.entries[e];
      // An entry without a position uses statuses.size(), which counts as unanswered.
      const bool has_pos = j < batch.positions.size() && e < batch.positions[j].size();
      const std::size_t p = has_pos ? batch.positions[j][e] : result.statuses.size();
      const bool answered = p < result.statuses.size();
      const MailboxStatus status = answered ? result.statuses[p] : MailboxStatus::Inconclusive;
      // A first-time temporary failure is set aside for one more attempt only when a requeue delay
      // is configured; on a requeued item it is final.
      if (answered && limits.requeue_delay && status == MailboxStatus::TempFailure && !item.requeued) {
        set_aside.push_back(std::move(entry));
        continue;
      }
      apply_status_label(entry.result, status);
      set_result(s, entry.index, std::move(entry.result), status);
    }
    if (!set_aside.empty()) {
      requeued.push_back(WorkItem{item.domain, item.mx_hosts, std::move(set_aside), true});
    }
  }
  // The slots are already written; only the group's bookkeeping needs a valid group.
  if (batch.group >= s.groups.size()) return wakes;
  WorkGroup& g = s.groups[batch.group];
  if (g.in_flight > 0) --g.in_flight;
  if (severity >= 2) {
    g.gave_up = true;
  } else if (severity == 1) {
    // Batches that were in flight together when the server refused (a rate
    // limit answers them all at once) are one failure: only a batch started
    // after the last counted failure counts, so the group waits out its
    // back-offs before it gives up.
    if (batch.serial >= g.failure_mark) {
      // Moving the mark to batches_started excludes every batch started so far: serials 0 to 2
      // with mark 0 count once, and the mark becomes 3.
      g.failure_mark = s.batches_started;
      const std::uint32_t before = g.temp_failures++;
      g.limit = 1;
      if (g.temp_failures > 2) {
        g.gave_up = true;
      } else if (limits.retry_backoff != smtp::Duration::zero()) {
        // The back-off doubles per counted failure: with a 3s base, 3s after the first and 6s
        // after the second; the third gives up instead.
        g.retry_at = now + limits.retry_backoff * (std::int64_t{1} << before);
        wakes.push_back(WakeAt{*g.retry_at, batch.group});
      }
    }
  } else if (opened) {
    g.temp_failures = 0;
    // Clamped to 1 to 64, so a prober answering 0 still allows one batch.
    g.limit = std::clamp<std::size_t>(limits.per_host_concurrency, 1, 64);
  }
  if (!requeued.empty()) {
    // Every new set-aside restarts the delay for all parked items of the group.
    g.parked_until = now + limits.requeue_delay.value_or(smtp::Duration::zero());
    for (auto& item : requeued) g.parked.push_back(std::move(item));
    wakes.push_back(WakeAt{*g.parked_until, batch.group});
  }
  // The group is queued again so the next scheduling pass can start more of its work or close it.
  mark_group_ready(s, batch.group);
  return wakes;
}

std::string mx_host_key(std::string_view host) {
  // Trailing dots go first; a name with no dot, or only a leading one, is the key as a whole, so
  // 'localhost' and '.x' stay as they are.
  const std::string_view name = strip_trailing_dots(host);
  const auto last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return util::ascii_lower(name);
  // Searching from last - 1 finds the dot before the final label: 'mx1.Mail.Example.COM.' gives
  // 'example.com', and 'a..b' gives '.b'.
  const auto prev = name.rfind('.', last - 1);
  return util::ascii_lower(prev == std::string_view::npos ? name : name.substr(prev + 1));
}

bool port25_blocked_check(const MailboxScheduler& s, std::size_t threshold) { return early_stop(s, threshold); }

std::pair<std::vector<smtp::DomainJob>, std::vector<std::vector<std::size_t>>> build_jobs(
    const std::vector<WorkItem>& items) {
  std::vector<smtp::DomainJob> jobs;
  std::vector<std::vector<std::size_t>> positions;
  jobs.reserve(items.size());
  positions.reserve(items.size());
  for (const auto& item : items) {
    smtp::DomainJob job{item.domain, item.mx_hosts, {}, item.requeued};
    std::vector<std::size_t> pos;
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& entry : item.entries) {
      auto [it, fresh] = seen.try_emplace(util::ascii_lower(entry.result.email), job.addresses.size());
      if (fresh) job.addresses.push_back(entry.result.email);
      pos.push_back(it->second);
    }
    jobs.push_back(std::move(job));
    positions.push_back(std::move(pos));
  }
  return {std::move(jobs), std::move(positions)};
}

}  // namespace twk_core::engine
