/*
 * Forwards each probe to the inner prober and, once the inner task finishes, stores each address's
 * status under a mutex. last_statuses can therefore be read from another thread. A later probe of
 * the same address overwrites the earlier status.
 */
#include "tests/support/recording_prober.h"

#include "core/util/unicode.h"

namespace twk_test {

using twk_core::runtime::Task;
using twk_core::smtp::DomainJob;
using twk_core::smtp::DomainProbeResult;

Task<DomainProbeResult> RecordingProber::verify_domain(std::string domain, std::vector<std::string> mx_hosts,
                                                       std::vector<std::string> addresses) {
  // Copies the arguments before they are moved into the inner call, because record needs them
  // afterwards.
  DomainJob job{domain, mx_hosts, addresses};
  auto result = co_await inner_->verify_domain(std::move(domain), std::move(mx_hosts), std::move(addresses));
  record(job, result);
  co_return result;
}

Task<std::vector<DomainProbeResult>> RecordingProber::verify_jobs(std::vector<DomainJob> jobs) {
  auto results = co_await inner_->verify_jobs(jobs);
  // Pairs jobs and results by index and stops at the shorter list.
  for (std::size_t j = 0; j < jobs.size() && j < results.size(); ++j) record(jobs[j], results[j]);
  co_return results;
}

Task<bool> RecordingProber::check_port25() { co_return co_await inner_->check_port25(); }

std::map<std::string, twk_core::engine::MailboxStatus> RecordingProber::last_statuses() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void RecordingProber::record(const DomainJob& job, const DomainProbeResult& result) {
  std::lock_guard lock(mutex_);
  // Addresses without a matching status, or statuses without a matching address, are ignored.
  for (std::size_t i = 0; i < job.addresses.size() && i < result.statuses.size(); ++i) {
    last_[twk_core::util::ascii_lower(job.addresses[i])] = result.statuses[i];
  }
}

}  // namespace twk_test
