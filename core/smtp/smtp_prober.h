#pragma once
// SmtpProber: the mailbox prober of one check run and the state that all its
// sessions share: a FIFO semaphore per mail host, the hosts that failed to
// connect, what the sessions learned (see run_memory.h), and whether port 25
// was seen open.
// Each map has its own mutex, held for one lookup or insertion and never
// across a wait.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/semaphore.h"
#include "core/smtp/config.h"
#include "core/smtp/run_memory.h"
#include "core/smtp/prober.h"

namespace twk_core::smtp {

// per_host_concurrency as used: 0 gives 1, above 64 gives 64.
std::size_t clamp_host_concurrency(std::size_t n);

class SmtpProber final : public MailboxProber, public std::enable_shared_from_this<SmtpProber> {
 public:
  explicit SmtpProber(SmtpProbeConfig config);

  const SmtpProbeConfig& config() const { return config_; }

  // The session loop over the jobs (verify_domain: over one job built from its
  // arguments); the prober is kept alive until they finish.
  runtime::Task<DomainProbeResult> verify_domain(std::string domain, std::vector<std::string> mx_hosts,
                                                 std::vector<std::string> addresses) override;
  runtime::Task<std::vector<DomainProbeResult>> verify_jobs(std::vector<DomainJob> jobs) override;

  bool port25_reachable() const override { return port25_ok_.load(std::memory_order_relaxed); }
  ProbeLimits probe_limits() const override;
  // True when outgoing port 25 is judged blocked.
  runtime::Task<bool> check_port25() override;
  void stop_on(runtime::AbortFlag flag) override { stop_ = std::move(flag); }
  // The run's abort flag (never raised until stop_on).
  const runtime::AbortFlag& stop_flag() const { return stop_; }

  // Once set, never cleared.
  void mark_port25_ok() { port25_ok_.store(true, std::memory_order_relaxed); }

  // What this run's sessions learned.
  RunMemory& memory() { return memory_; }
  const RunMemory& memory() const { return memory_; }
  std::optional<DomainState> domain_state(std::string_view domain) const { return memory_.state(domain); }
  void record_domain_state(std::string_view domain, DomainState state) { memory_.record_state(domain, state); }

  // Hosts that failed to connect in this run, compared byte for byte.
  bool is_failed_host(std::string_view host) const;
  void add_failed_host(std::string host);

  // The host's semaphore (byte-for-byte key), created with the clamped
  // per-host concurrency on first use.
  std::shared_ptr<runtime::Semaphore> host_semaphore(const std::string& host);

 private:
  const SmtpProbeConfig config_;
  mutable std::mutex semaphores_mutex_;
  std::map<std::string, std::shared_ptr<runtime::Semaphore>, std::less<>> host_semaphores_;
  mutable std::mutex failed_mutex_;
  std::set<std::string, std::less<>> failed_host_set_;
  RunMemory memory_;
  std::atomic<bool> port25_ok_{false};
  runtime::AbortFlag stop_;
};

using SharedSmtpProber = std::shared_ptr<SmtpProber>;

// A prober with `config`: empty maps, port 25 not yet seen open.
SharedSmtpProber new_prober(SmtpProbeConfig config);

// A prober with SmtpProbeConfig::defaults().
SharedSmtpProber default_prober();

}  // namespace twk_core::smtp
