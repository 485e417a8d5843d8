#pragma once
// A MailboxProber that passes every call to another and keeps the status it
// last gave each address, so that a whole-run test can tell an address that
// the mailbox check settled from one it left unchecked (the run's outcome
// keeps both among the valid ones).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/smtp/prober.h"

namespace twk_test {

class RecordingProber : public twk_core::smtp::MailboxProber {
 public:
  explicit RecordingProber(twk_core::smtp::SharedProber inner) : inner_(std::move(inner)) {}

  twk_core::runtime::Task<twk_core::smtp::DomainProbeResult> verify_domain(
      std::string domain, std::vector<std::string> mx_hosts, std::vector<std::string> addresses) override;
  twk_core::runtime::Task<std::vector<twk_core::smtp::DomainProbeResult>> verify_jobs(
      std::vector<twk_core::smtp::DomainJob> jobs) override;
  bool port25_reachable() const override { return inner_->port25_reachable(); }
  twk_core::smtp::ProbeLimits probe_limits() const override { return inner_->probe_limits(); }
  twk_core::runtime::Task<bool> check_port25() override;
  void stop_on(twk_core::runtime::AbortFlag flag) override { inner_->stop_on(std::move(flag)); }

  // The last status given to each address, by its ASCII-lower-cased text.
  std::map<std::string, twk_core::engine::MailboxStatus> last_statuses() const;

 private:
  void record(const twk_core::smtp::DomainJob& job, const twk_core::smtp::DomainProbeResult& result);

  twk_core::smtp::SharedProber inner_;
  mutable std::mutex mutex_;
  std::map<std::string, twk_core::engine::MailboxStatus> last_;
};

}  // namespace twk_test
