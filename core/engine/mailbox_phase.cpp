#include "core/engine/mailbox_phase.h"

#include <deque>
#include <exception>
#include <utility>
#include <variant>

#include <boost/asio/steady_timer.hpp>

#include "core/email/address.h"
#include "core/runtime/task_set.h"

namespace twk_core::engine {

namespace {

struct TimerFired {
  std::size_t group = 0;
};
using PhaseEvent = std::variant<DomainDnsResult, ProbeBatchResult, TimerFired>;

runtime::Task<PhaseEvent> dns_event(runtime::Task<DomainDnsResult> step) {
  DomainDnsResult r = co_await std::move(step);
  co_return PhaseEvent(std::move(r));
}

runtime::Task<PhaseEvent> probe_event(runtime::Task<ProbeBatchResult> task, std::uint64_t serial) {
  ProbeBatchResult r = co_await std::move(task);
  r.serial = serial;
  co_return PhaseEvent(std::move(r));
}

runtime::Task<PhaseEvent> timer_event(runtime::Task<std::size_t> timer) {
  const std::size_t g = co_await std::move(timer);
  co_return PhaseEvent(TimerFired{g});
}

}  // namespace

runtime::Task<ProbeBatchResult> probe_domain_task(std::vector<WorkItem> items, smtp::SharedProber prober,
                                                  std::size_t group) {
  auto [jobs, positions] = build_jobs(items);
  std::vector<smtp::DomainProbeResult> results;
  std::exception_ptr failure;
  try {
    results = co_await prober->verify_jobs(std::move(jobs));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (runtime::is_cancellation(failure)) std::rethrow_exception(failure);
    results.clear();
  }
  prober.reset();
  co_return ProbeBatchResult{std::move(items), std::move(positions), std::move(results), group};
}

runtime::Task<std::size_t> delayed_requeue(Instant at, std::size_t group) {
  runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor);
  timer.expires_at(at);
  co_await timer.async_wait(runtime::asio::use_awaitable_t<runtime::Executor>{});
  co_return group;
}

RunOutcome tally_slots(std::vector<ResultSlot>& slots, bool port25_blocked) {
  RunOutcome out;
  MailboxStats stats;
  out.total = slots.size();
  for (auto& slot : slots) {
    if (!slot) continue;  // never left empty by the phase
    count_status(stats, slot->status);
    EmailResult& r = slot->result;
    if (r.valid) {
      if (r.reason == reason::kDnsLookupFailed) ++out.dns_failed;
      out.valid.push_back(r.email);
    } else {
      out.invalid.push_back(std::move(r));
    }
  }
  stats.port25_blocked = port25_blocked;
  out.mailbox = stats;
  return out;
}

runtime::Task<RunOutcome> mailbox_phase(util::TextList addresses, cache::SharedMxCache cache,
                                        std::size_t n, ProgressFn progress, smtp::SharedProber prober) {
  DomainDnsStream stream = plan_mailbox_work(addresses, cache, n);
  MailboxScheduler s = MailboxScheduler::create(addresses.size(), n, std::move(progress), prober);
  {
    runtime::TaskSet<PhaseEvent> children(co_await runtime::asio::this_coro::executor);
    std::size_t tasks = 0;  // probe tasks and timers not yet handled
    std::deque<PhaseEvent> ready_tasks;
    std::deque<DomainDnsResult> ready_dns;

    auto start_dns = [&] {
      while (auto step = stream.start_next()) children.spawn(dns_event(std::move(*step)));
    };
    auto schedule = [&] {
      for (auto& batch : schedule_mailbox_work(s, Clock::now())) {
        children.spawn(
            probe_event(probe_domain_task(std::move(batch.items), prober, batch.group), batch.serial));
        ++tasks;
      }
    };
    auto route = [&](PhaseEvent e) {
      if (auto* d = std::get_if<DomainDnsResult>(&e)) ready_dns.push_back(std::move(*d));
      else ready_tasks.push_back(std::move(e));
    };

    start_dns();
    schedule();
    bool more = s.filled < s.slots.size();
    while (more) {
      // One event: finished tasks first, then the DNS stream.
      for (;;) {
        while (auto e = children.try_next()) route(std::move(*e));
        if (!ready_tasks.empty()) {
          PhaseEvent e = std::move(ready_tasks.front());
          ready_tasks.pop_front();
          --tasks;
          if (auto* b = std::get_if<ProbeBatchResult>(&e)) {
            for (const auto& w : apply_probe_results(s, std::move(*b), Clock::now())) {
              children.spawn(timer_event(delayed_requeue(w.at, w.group)));
              ++tasks;
            }
          } else {
            mark_group_ready(s, std::get<TimerFired>(e).group);
          }
          break;
        }
        if (!s.dns_done) {
          if (!ready_dns.empty()) {
            DomainDnsResult d = std::move(ready_dns.front());
            ready_dns.pop_front();
            stream.taken();
            apply_domain_dns(s, std::move(d));
            start_dns();
            break;
          }
          if (stream.ended()) {
            s.dns_done = true;
            for (std::size_t g = 0; g < s.groups.size(); ++g) mark_group_ready(s, g);
            break;
          }
        } else if (tasks == 0) {
          more = false;
          break;
        }
        std::optional<PhaseEvent> next = co_await children.next();
        if (!next) {
          more = false;  // nothing left in flight
          break;
        }
        route(std::move(*next));
      }
      if (!more) break;
      schedule();
      more = s.filled < s.slots.size();
    }
    // Leftovers: queued, then parked work of every group, in group order.
    for (auto& g : s.groups) {
      std::deque<WorkItem> items = std::move(g.items);
      std::vector<WorkItem> parked = std::move(g.parked);
      g.items.clear();
      g.parked.clear();
      for (auto& item : items) close_work_item(s, std::move(item), MailboxStatus::Inconclusive);
      for (auto& item : parked) close_work_item(s, std::move(item), MailboxStatus::Inconclusive);
    }
  }  // probe tasks and timers still running are cancelled here
  // Final pass: a slot no step filled gets the address check alone.
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    if (s.slots[i]) continue;
    EmailResult r = co_await email::check_email(std::string(addresses[i]), cache);
    set_result(s, i, std::move(r), MailboxStatus::NotProbed);
  }
  const bool blocked = port25_blocked_check(s, kBlockedProviders);
  RunOutcome out = tally_slots(s.slots, blocked);
  s.progress = nullptr;
  s.prober.reset();
  prober.reset();
  cache.reset();
  co_return out;
}

}  // namespace twk_core::engine
