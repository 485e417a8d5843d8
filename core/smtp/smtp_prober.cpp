/*
 * SmtpProber keeps one configuration and the state shared by every probe it runs: a mutex-guarded
 * set of failed hosts, and per-host semaphores, created lazily, that cap concurrent connections to
 * one host. Each coroutine entry point passes shared_from_this() into a body function, so the
 * prober stays alive for as long as those tasks run. For that reason it must be owned by a
 * shared_ptr, which new_prober and default_prober return.
 */
#include "core/smtp/smtp_prober.h"

#include <algorithm>
#include <utility>

#include "core/smtp/port25.h"
#include "core/smtp/session_loop.h"

namespace twk_core::smtp {

namespace {
constexpr std::size_t kMaxHostConcurrency = 64;
}  // namespace

// For example, 0 becomes 1 and 100 becomes 64.
std::size_t clamp_host_concurrency(std::size_t n) { return std::clamp<std::size_t>(n, 1, kMaxHostConcurrency); }

SmtpProber::SmtpProber(SmtpProbeConfig config) : config_(std::move(config)) {}

runtime::Task<DomainProbeResult> SmtpProber::verify_domain(std::string domain, std::vector<std::string> mx_hosts,
                                                           std::vector<std::string> addresses) {
  // shared_from_this needs the object to be already owned by a shared_ptr; otherwise it throws
  // std::bad_weak_ptr.
  return verify_domain_body(shared_from_this(), std::move(domain), std::move(mx_hosts), std::move(addresses));
}

runtime::Task<std::vector<DomainProbeResult>> SmtpProber::verify_jobs(std::vector<DomainJob> jobs) {
  return verify_jobs_body(shared_from_this(), std::move(jobs));
}

ProbeLimits SmtpProber::probe_limits() const {
  ProbeLimits limits;
  limits.requeue_delay = config_.requeue_delay;
  // The same clamped value sizes every host semaphore, so the reported limit matches the one
  // enforced.
  limits.per_host_concurrency = clamp_host_concurrency(config_.per_host_concurrency);
  limits.retry_backoff = config_.retry_backoff;
  return limits;
}

runtime::Task<bool> SmtpProber::check_port25() { return check_port25_body(shared_from_this()); }

bool SmtpProber::is_failed_host(std::string_view host) const {
  std::lock_guard lock(failed_mutex_);
  return failed_host_set_.find(host) != failed_host_set_.end();
}

void SmtpProber::add_failed_host(std::string host) {
  std::lock_guard lock(failed_mutex_);
  failed_host_set_.insert(std::move(host));
}

// Every caller asking for the same host gets the same semaphore. It is created on first request
// with its capacity fixed at that moment, and it is never removed.
std::shared_ptr<runtime::Semaphore> SmtpProber::host_semaphore(const std::string& host) {
  std::lock_guard lock(semaphores_mutex_);
  auto it = host_semaphores_.find(host);
  if (it == host_semaphores_.end())
    it = host_semaphores_
             .emplace(host, std::make_shared<runtime::Semaphore>(clamp_host_concurrency(config_.per_host_concurrency)))
             .first;
  return it->second;
}

SharedSmtpProber new_prober(SmtpProbeConfig config) { return std::make_shared<SmtpProber>(std::move(config)); }

SharedSmtpProber default_prober() { return new_prober(SmtpProbeConfig::defaults()); }

}  // namespace twk_core::smtp
