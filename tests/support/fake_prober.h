#pragma once
// FakeProber: a MailboxProber for tests. Scripted answers (a status per
// address, a default status, or a function per job), a scripted port-25 test,
// limits and reachability as set; it records every verify_jobs batch, counts
// calls in flight and their peak, and sees cancellation. An optional gate or
// delay holds verify_jobs and check_port25.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/smtp/prober.h"
#include "tests/support/gate.h"

namespace twk_test {

using twk_core::engine::MailboxStatus;
using twk_core::smtp::DomainJob;
using twk_core::smtp::DomainProbeResult;
using twk_core::smtp::ProbeLimits;

class FakeProber : public twk_core::smtp::MailboxProber {
 public:
  // Answer for one job; `batch` counts verify_jobs calls from 0.
  using Script = std::function<DomainProbeResult(const DomainJob& job, std::size_t batch)>;

  static std::shared_ptr<FakeProber> create() { return std::make_shared<FakeProber>(); }

  // Without a script: every address gets its own status, else the default.
  void status_for(const std::string& address, MailboxStatus s);
  void default_status(MailboxStatus s);
  // Every job result of the default answer carries these.
  void session_opened(bool opened);
  void script(Script s);
  // Whole batch answers, consulted before the script: a list may be shorter or
  // longer than the batch.
  void batch_script(std::function<std::vector<DomainProbeResult>(const std::vector<DomainJob>&, std::size_t)> s);

  void port25_blocked(bool blocked);
  void port25_reachable(bool reachable);
  void limits(ProbeLimits l);
  void gate_jobs(Gate g);
  void delay_jobs(std::chrono::steady_clock::duration d);
  void gate_port25(Gate g);

  twk_core::runtime::Task<DomainProbeResult> verify_domain(std::string domain,
                                                           std::vector<std::string> mx_hosts,
                                                           std::vector<std::string> addresses) override;
  twk_core::runtime::Task<std::vector<DomainProbeResult>> verify_jobs(std::vector<DomainJob> jobs) override;
  bool port25_reachable() const override;
  ProbeLimits probe_limits() const override;
  twk_core::runtime::Task<bool> check_port25() override;
  // The fake starts no lookup or connection, so it has nothing to hold back:
  // a test sees in batches() what the engine itself started.
  void stop_on(twk_core::runtime::AbortFlag) override {}

  std::vector<std::vector<DomainJob>> batches() const;
  std::size_t port25_checks() const { return port25_checks_; }
  std::size_t reachable_asks() const { return reachable_asks_; }
  // verify_jobs calls in flight, their peak, and the ones cancelled.
  std::size_t in_flight() const { return meter_.in_flight(); }
  std::size_t peak_in_flight() const { return meter_.peak(); }
  std::size_t cancelled() const { return meter_.cancelled(); }
  std::size_t port25_cancelled() const { return port25_meter_.cancelled(); }

 private:
  DomainProbeResult answer(const DomainJob& job, std::size_t batch) const;

  mutable std::mutex mutex_;
  std::map<std::string, MailboxStatus> statuses_;
  MailboxStatus default_status_ = MailboxStatus::Accepted;
  bool session_opened_ = true;
  Script script_;
  std::function<std::vector<DomainProbeResult>(const std::vector<DomainJob>&, std::size_t)> batch_script_;
  bool blocked_ = false;
  std::atomic<bool> reachable_{false};
  ProbeLimits limits_;
  std::optional<Gate> jobs_gate_;
  std::optional<std::chrono::steady_clock::duration> jobs_delay_;
  std::optional<Gate> port25_gate_;
  std::vector<std::vector<DomainJob>> batches_;
  std::atomic<std::size_t> port25_checks_{0};
  mutable std::atomic<std::size_t> reachable_asks_{0};
  CallMeter meter_;
  CallMeter port25_meter_;
};

}  // namespace twk_test
