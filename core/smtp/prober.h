#pragma once
// The mailbox-check interface that the engine holds, and its request and
// result records. The only implementation is SmtpProber.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/records.h"
#include "core/runtime/abort_flag.h"
#include "core/runtime/asio.h"

namespace twk_core::smtp {

using engine::MailboxStatus;
using Duration = std::chrono::steady_clock::duration;

struct ProbeLimits {
  std::optional<Duration> requeue_delay;
  std::size_t per_host_concurrency = 3;
  Duration retry_backoff = std::chrono::seconds(3);

  friend bool operator==(const ProbeLimits&, const ProbeLimits&) = default;
};

struct DomainJob {
  DomainJob() = default;
  DomainJob(std::string domain, std::vector<std::string> mx_hosts, std::vector<std::string> addresses,
            bool requeued = false)
      : domain(std::move(domain)), mx_hosts(std::move(mx_hosts)), addresses(std::move(addresses)),
        requeued(requeued) {}

  std::string domain;
  std::vector<std::string> mx_hosts;
  std::vector<std::string> addresses;
  // The engine's second and last attempt at these addresses: a temporary
  // failure now is final.
  bool requeued = false;

  friend bool operator==(const DomainJob&, const DomainJob&) = default;
};

struct DomainProbeResult {
  std::vector<MailboxStatus> statuses;
  std::vector<std::string> failed_hosts;
  bool session_opened = false;
  std::uint8_t severity = 0;  // 0 none, 1 temporary (retry), 2 give up

  friend bool operator==(const DomainProbeResult&, const DomainProbeResult&) = default;
};

class MailboxProber {
 public:
  virtual ~MailboxProber() = default;
  virtual runtime::Task<DomainProbeResult> verify_domain(std::string domain,
                                                         std::vector<std::string> mx_hosts,
                                                         std::vector<std::string> addresses) = 0;
  virtual runtime::Task<std::vector<DomainProbeResult>> verify_jobs(std::vector<DomainJob> jobs) = 0;
  virtual bool port25_reachable() const = 0;
  virtual ProbeLimits probe_limits() const = 0;
  // True when outgoing port 25 is judged blocked.
  virtual runtime::Task<bool> check_port25() = 0;
  // Ties the prober to its run's abort flag, before the first call: once the
  // flag is raised, no host lookup or connection starts (the call that would
  // start one ends as an aborted wait does).
  virtual void stop_on(runtime::AbortFlag flag) = 0;
};

using SharedProber = std::shared_ptr<MailboxProber>;

}  // namespace twk_core::smtp
