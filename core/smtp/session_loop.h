#pragma once
// The session loop behind verify_jobs: works through a batch of domain jobs
// with as few SMTP connections as it can. Each pass takes the first unfinished
// job, connects to one of its mail hosts under that host's concurrency limit,
// and lets one conversation serve every unfinished job that lists the host.
#include <string>
#include <vector>

#include "core/runtime/asio.h"
#include "core/runtime/staggered_race.h"
#include "core/smtp/connect.h"
#include "core/smtp/smtp_prober.h"

namespace twk_core::smtp {

runtime::Task<std::vector<DomainProbeResult>> verify_jobs_body(SharedSmtpProber prober,
                                                               std::vector<DomainJob> jobs);

runtime::Task<DomainProbeResult> verify_domain_body(SharedSmtpProber prober, std::string domain,
                                                    std::vector<std::string> mx_hosts,
                                                    std::vector<std::string> addresses);

// One pending connect_mx to a mail host, as an attempt of the staggered race.
using MxConnectAttempt = runtime::Task<ConnectResult>;

// One pending connect_mx per host, in host order. The prober must outlive them.
std::vector<MxConnectAttempt> collect_mx_connects(const std::vector<std::string>& hosts, const SmtpProber& prober);

}  // namespace twk_core::smtp
