#pragma once
// The session loop's decisions, free of I/O: the job states of a batch, the
// host names it uses, which jobs one connection serves, how many passes it may
// make, and what the end of a conversation does to the jobs it served.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/smtp/conversation.h"
#include "core/smtp/job_state.h"

namespace twk_core::smtp {

// Names trimmed of white space, every final "." removed, ASCII lower-cased;
// empty names and repeats skipped; at most max(limit, 1) names.
std::vector<std::string> normalize_mx_hosts(const std::vector<std::string>& hosts, std::size_t limit);

// One fresh state per job, in job order, with the job's normalised hosts.
// The states point into `jobs`, which must outlive them unchanged.
std::vector<JobState> collect_job_states(const std::vector<DomainJob>& jobs, std::size_t max_mx_hosts);

// How a job's addresses are asked: first those that nothing in the run held
// before, in list order, so that what a server's limits cut are the
// addresses asked once already; then the refusals held earlier, in list
// order, each in a transaction of its own beside a vouch.
struct AskPlan {
  std::vector<std::size_t> order;  // asking position -> the address's index in the request
  std::size_t alone_from = 0;      // the first asking position of a held refusal
};

// Puts the job's addresses in asking order (in place) and says how.
AskPlan plan_asking(DomainJob& job, const std::function<bool(std::string_view)>& was_held);

// The statuses of a job asked as `plan` says, back in the request's order.
DomainProbeResult in_request_order(DomainProbeResult result, const AskPlan& plan);

// The state's hosts, in order, without those `is_failed` names.
std::vector<std::string> usable_hosts(const JobState& state,
                                      const std::function<bool(std::string_view)>& is_failed);

// Ascending indices of the unfinished jobs that list `host`.
std::vector<std::size_t> served_jobs(const std::vector<JobState>& states, std::string_view host);

// 4 + the sum over the jobs of (addresses + 2).
std::size_t pass_limit(const std::vector<DomainJob>& jobs);

// How one session ended: the conversation's result, or none when the session
// time-out passed first.
using SessionOutcome = std::optional<SmtpResult<SessionEnd>>;

// Applies the outcome to every served job (status only where unset, severity
// only raised, session_error only set); true when it asks for a reconnect.
bool apply_session_outcome(std::vector<JobState>& states, const std::vector<std::size_t>& served,
                           const SessionOutcome& outcome);

}  // namespace twk_core::smtp
