#include "core/engine/mailbox_phase.h"

#include <deque>
#include <exception>
#include <utility>
#include <variant>

#include <boost/asio/steady_timer.hpp>

#include "core/email/address_check.h"
#include "core/runtime/task_set.h"

namespace twk_core::engine {

namespace {

struct TimerFired {
  std::size_t group = 0;
};
struct DnsEnded {};
struct NothingLeft {};

// What a child of the phase yields.
using ChildOutput = std::variant<DomainDnsResult, ProbeBatchResult, TimerFired>;
// What happens next in the phase.
using PhaseEvent = std::variant<ProbeBatchResult, TimerFired, DomainDnsResult, DnsEnded, NothingLeft>;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

runtime::Task<ChildOutput> dns_step(runtime::Task<DomainDnsResult> step) {
  DomainDnsResult r = co_await std::move(step);
  co_return ChildOutput(std::move(r));
}

runtime::Task<ChildOutput> probe_step(runtime::Task<ProbeBatchResult> task, std::uint64_t serial) {
  ProbeBatchResult r = co_await std::move(task);
  r.serial = serial;
  co_return ChildOutput(std::move(r));
}

runtime::Task<ChildOutput> timer_step(runtime::Task<std::size_t> timer) {
  const std::size_t g = co_await std::move(timer);
  co_return ChildOutput(TimerFired{g});
}

// The phase's children (DNS steps, probe batches, timers), run on the run's
// strand, and what they yielded that the phase has not taken yet.
class PhaseChildren {
 public:
  // Once the run (whose cancellation state `run` and abort flag `stop` are)
  // has been aborted, or its abort asked for, no DNS step, probe batch or
  // timer starts: starting one throws the abort.
  PhaseChildren(runtime::Executor ex, runtime::asio::cancellation_state run, runtime::AbortFlag stop,
                DomainDnsStream& stream, smtp::SharedProber prober)
      : set_(std::move(ex), std::move(run), std::move(stop)), stream_(stream), prober_(std::move(prober)) {}

  // Every DNS step the stream lets start now.
  void start_dns() {
    while (auto step = stream_.start_next()) set_.spawn(dns_step(std::move(*step)));
  }

  void start_batch(ProbeBatch batch) {
    set_.spawn(probe_step(probe_domain_task(std::move(batch.items), prober_, batch.group), batch.serial));
    ++tasks_;
  }

  void start_timer(const WakeAt& wake) {
    set_.spawn(timer_step(delayed_requeue(wake.at, wake.group)));
    ++tasks_;
  }

  // What happens next: a finished probe batch or timer first; then, while the
  // DNS stream runs, its next result or its end; nothing left once the stream
  // has ended and no batch or timer remains. Waits only when none is there yet.
  runtime::Task<PhaseEvent> next_event(bool dns_done) {
    for (;;) {
      while (auto done = set_.try_next()) take(std::move(*done));
      if (!tasks_done_.empty()) co_return pop_task();
      if (!dns_done) {
        if (!dns_done_.empty()) co_return pop_dns();
        if (stream_.ended()) co_return DnsEnded{};
      } else if (tasks_ == 0) {
        co_return NothingLeft{};
      }
      std::optional<ChildOutput> done = co_await set_.next();
      if (!done) co_return NothingLeft{};
      take(std::move(*done));
    }
  }

 private:
  void take(ChildOutput done) {
    if (auto* d = std::get_if<DomainDnsResult>(&done)) {
      dns_done_.push_back(std::move(*d));
    } else {
      tasks_done_.push_back(std::move(done));
    }
  }

  PhaseEvent pop_task() {
    ChildOutput done = std::move(tasks_done_.front());
    tasks_done_.pop_front();
    --tasks_;
    if (auto* b = std::get_if<ProbeBatchResult>(&done)) return std::move(*b);
    return std::get<TimerFired>(done);
  }

  PhaseEvent pop_dns() {
    DomainDnsResult d = std::move(dns_done_.front());
    dns_done_.pop_front();
    stream_.taken();
    return d;
  }

  runtime::TaskSet<ChildOutput> set_;
  DomainDnsStream& stream_;
  smtp::SharedProber prober_;
  std::size_t tasks_ = 0;  // probe batches and timers not yet taken
  std::deque<ChildOutput> tasks_done_;
  std::deque<DomainDnsResult> dns_done_;
};

// Work still queued or parked when the loop ends: queued, then parked, group by group.
void close_leftovers(MailboxScheduler& s) {
  for (auto& g : s.groups) {
    std::deque<WorkItem> items = std::move(g.items);
    std::vector<WorkItem> parked = std::move(g.parked);
    g.items.clear();
    g.parked.clear();
    for (auto& item : items) close_work_item(s, std::move(item), MailboxStatus::Inconclusive);
    for (auto& item : parked) close_work_item(s, std::move(item), MailboxStatus::Inconclusive);
  }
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
                                        std::size_t n, ProgressFn progress, smtp::SharedProber prober,
                                        runtime::AbortFlag stop) {
  MailboxScheduler s = co_await MailboxScheduler::start(addresses.size(), n, std::move(progress), prober);
  DomainDnsStream stream = co_await plan_mailbox_work(addresses, cache, n);
  {
    PhaseChildren children(co_await runtime::asio::this_coro::executor,
                           co_await runtime::asio::this_coro::cancellation_state, std::move(stop), stream, prober);
    children.start_dns();
    // Start what the limits allow, stop once every slot is filled, else take
    // the next event and apply it.
    for (;;) {
      for (auto& batch : schedule_mailbox_work(s, Clock::now())) children.start_batch(std::move(batch));
      if (s.filled == s.slots.size()) break;
      PhaseEvent event = co_await children.next_event(s.dns_done);
      if (std::holds_alternative<NothingLeft>(event)) break;
      std::visit(Overloaded{
                     [&](ProbeBatchResult& batch) {
                       for (const auto& wake : apply_probe_results(s, std::move(batch), Clock::now()))
                         children.start_timer(wake);
                     },
                     [&](TimerFired& timer) { mark_group_ready(s, timer.group); },
                     [&](DomainDnsResult& dns) {
                       apply_domain_dns(s, std::move(dns));
                       children.start_dns();
                     },
                     [&](DnsEnded&) {
                       s.dns_done = true;
                       for (std::size_t g = 0; g < s.groups.size(); ++g) mark_group_ready(s, g);
                     },
                     [&](NothingLeft&) {},
                 },
                 event);
    }
    close_leftovers(s);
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
