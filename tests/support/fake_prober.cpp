/*
 * Stands in for the mail prober. Setters store answers, gates and delays under one mutex.
 * verify_jobs records each batch, works out its answers from that state at once, and then waits on
 * an optional gate and delay while the call meter counts it. verify_domain runs through
 * verify_jobs as a one-job batch, so it appears in batches() too.
 */
#include "tests/support/fake_prober.h"

#include "core/runtime/deadline.h"

namespace twk_test {

void FakeProber::status_for(const std::string& address, MailboxStatus s) {
  std::lock_guard lock(mutex_);
  statuses_.insert_or_assign(address, s);
}

void FakeProber::default_status(MailboxStatus s) {
  std::lock_guard lock(mutex_);
  default_status_ = s;
}

void FakeProber::session_opened(bool opened) {
  std::lock_guard lock(mutex_);
  session_opened_ = opened;
}

void FakeProber::script(Script s) {
  std::lock_guard lock(mutex_);
  script_ = std::move(s);
}

void FakeProber::batch_script(
    std::function<std::vector<DomainProbeResult>(const std::vector<DomainJob>&, std::size_t)> s) {
  std::lock_guard lock(mutex_);
  batch_script_ = std::move(s);
}

void FakeProber::port25_blocked(bool blocked) {
  std::lock_guard lock(mutex_);
  blocked_ = blocked;
}

// reachable_ is atomic, so this setter takes no lock.
void FakeProber::port25_reachable(bool reachable) { reachable_ = reachable; }

void FakeProber::limits(ProbeLimits l) {
  std::lock_guard lock(mutex_);
  limits_ = l;
}

void FakeProber::gate_jobs(Gate g) {
  std::lock_guard lock(mutex_);
  jobs_gate_ = std::move(g);
}

void FakeProber::delay_jobs(std::chrono::steady_clock::duration d) {
  std::lock_guard lock(mutex_);
  jobs_delay_ = d;
}

void FakeProber::gate_port25(Gate g) {
  std::lock_guard lock(mutex_);
  port25_gate_ = std::move(g);
}

// Called only from verify_jobs with mutex_ held, so a script runs under the lock and must not call
// the fake's setters. Statuses follow the order of job.addresses, one for each address.
DomainProbeResult FakeProber::answer(const DomainJob& job, std::size_t batch) const {
  if (script_) return script_(job, batch);
  DomainProbeResult r;
  r.session_opened = session_opened_;
  for (const auto& a : job.addresses) {
    auto it = statuses_.find(a);
    r.statuses.push_back(it != statuses_.end() ? it->second : default_status_);
  }
  return r;
}

twk_core::runtime::Task<DomainProbeResult> FakeProber::verify_domain(std::string domain,
                                                                     std::vector<std::string> mx_hosts,
                                                                     std::vector<std::string> addresses) {
  std::vector<DomainJob> jobs{DomainJob{std::move(domain), std::move(mx_hosts), std::move(addresses)}};
  auto results = co_await verify_jobs(std::move(jobs));
  // A batch script that returned an empty list gives a default-built result here.
  co_return results.empty() ? DomainProbeResult{} : results.front();
}

twk_core::runtime::Task<std::vector<DomainProbeResult>> FakeProber::verify_jobs(std::vector<DomainJob> jobs) {
  std::optional<Gate> gate;
  std::optional<std::chrono::steady_clock::duration> delay;
  std::vector<DomainProbeResult> results;
  {
    std::lock_guard lock(mutex_);
    // The batch number is the count of earlier batches: the first call sees 0, the third sees 2.
    const std::size_t batch = batches_.size();
    batches_.push_back(jobs);
    // Answers, gate and delay are fixed before any wait, so a setter called meanwhile only affects
    // later calls. A copied Gate shares its state, so opening the original still releases this
    // wait.
    gate = jobs_gate_;
    delay = jobs_delay_;
    if (batch_script_) {
      results = batch_script_(jobs, batch);
    } else {
      for (const auto& j : jobs) results.push_back(answer(j, batch));
    }
  }
  // The scope spans both waits, so in_flight counts a call until its gate and delay are done.
  CallMeter::Scope scope(meter_);
  if (gate) co_await meter_.guarded(gate->wait());
  if (delay) co_await meter_.guarded(twk_core::runtime::sleep_for(*delay));
  co_return results;
}

bool FakeProber::port25_reachable() const {
  ++reachable_asks_;
  return reachable_;
}

ProbeLimits FakeProber::probe_limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

twk_core::runtime::Task<bool> FakeProber::check_port25() {
  // Counted before the gate, so a check that is still blocked or was cancelled counts too. Only
  // its cancellations are metered.
  ++port25_checks_;
  std::optional<Gate> gate;
  bool blocked = false;
  {
    std::lock_guard lock(mutex_);
    gate = port25_gate_;
    blocked = blocked_;
  }
  if (gate) co_await port25_meter_.guarded(gate->wait());
  co_return blocked;
}

std::vector<std::vector<DomainJob>> FakeProber::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

}  // namespace twk_test
