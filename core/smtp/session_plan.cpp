/*
 * Turns a batch of domain jobs into per-job states and makes the session loop's choices without
 * doing any I/O. It normalises each job's MX hosts, picks which unfinished jobs a connection to
 * one host serves, caps the number of passes, and marks the served jobs when a session ends.
 * plan_asking reorders a job's addresses before they are asked, and in_request_order must get the
 * same AskPlan to put the answers back in place. apply_session_outcome turns an outcome into an
 * Effect through effect_of and merges it into each served job.
 */
#include "core/smtp/session_plan.h"

#include <algorithm>

#include "core/smtp/port25.h"

namespace twk_core::smtp {
namespace {

// What one session's end does to each job it served: an empty status leaves the job's status
// alone, and severity is merged by max, so it can only rise.
struct Effect {
  std::optional<MailboxStatus> status;
  std::uint8_t severity = 0;
  bool session_error = false;
  bool reconnect = false;
};

Effect effect_of(const SessionOutcome& outcome) {
  using S = MailboxStatus;
  // No outcome means the session time-out passed first, and it is treated exactly like a transport
  // error.
  if (!outcome) return {S::TempFailure, 1, false, false};  // the session time-out
  if (!outcome->ok()) {
    // A transport error is a temporary failure; any other error makes the served jobs Inconclusive
    // and flags a session error.
    return outcome->error() == SmtpError::Transport ? Effect{S::TempFailure, 1, false, false}
                                                    : Effect{S::Inconclusive, 2, true, false};
  }
  switch (outcome->value()) {
    case SessionEnd::Finished:
      // A finished session changes nothing, so the jobs keep whatever statuses the conversation
      // gave them.
      return {};
    case SessionEnd::Reconnect:
      return {std::nullopt, 0, false, true};
    case SessionEnd::Temporary:
      return {S::TempFailure, 1, false, false};
    case SessionEnd::Permanent:
      return {S::Inconclusive, 2, false, false};
    case SessionEnd::Unexpected:
      return {S::Inconclusive, 2, true, false};
  }
  // Reached only by a value outside the listed enumerators, which then has no effect.
  return {};
}

}  // namespace

std::vector<std::string> normalize_mx_hosts(const std::vector<std::string>& hosts, std::size_t limit) {
  // A limit of 0 acts as 1, so at least one host survives whenever any name normalises to
  // something non-empty.
  const std::size_t most = std::max<std::size_t>(limit, 1);
  std::vector<std::string> out;
  for (const auto& h : hosts) {
    if (out.size() >= most) break;
    std::string name = normalize_host(h);
    // Duplicates are found after normalising, so "MX.Example.com." and " mx.example.com\t" count
    // as one name.
    if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<JobState> collect_job_states(const std::vector<DomainJob>& jobs, std::size_t max_mx_hosts) {
  std::vector<JobState> states;
  states.reserve(jobs.size());
  for (const auto& job : jobs) states.push_back(JobState::make(job, normalize_mx_hosts(job.mx_hosts, max_mx_hosts)));
  return states;
}

AskPlan plan_asking(DomainJob& job, const std::function<bool(std::string_view)>& was_held) {
  AskPlan plan;
  std::vector<std::size_t> held;
  for (std::size_t i = 0; i < job.addresses.size(); ++i) {
    (was_held(job.addresses[i]) ? held : plan.order).push_back(i);
  }
  plan.alone_from = plan.order.size();
  // With nothing held, the addresses stay in place and alone_from equals order.size();
  // in_request_order reads that equality as "asked as listed".
  if (held.empty()) return plan;
  plan.order.insert(plan.order.end(), held.begin(), held.end());
  std::vector<std::string> asked;
  asked.reserve(job.addresses.size());
  // Moves every string into the new order. For example, with a@d and C@D held in [a@d, b@d, C@D,
  // e@d], the order becomes [1, 3, 0, 2] and alone_from is 2.
  for (auto i : plan.order) asked.push_back(std::move(job.addresses[i]));
  job.addresses = std::move(asked);
  return plan;
}

DomainProbeResult in_request_order(DomainProbeResult result, const AskPlan& plan) {
  if (plan.alone_from == plan.order.size()) return result;  // asked as listed
  // Request positions that no answer reaches, for example when the result is shorter than the
  // plan, stay Inconclusive.
  std::vector<MailboxStatus> statuses(result.statuses.size(), MailboxStatus::Inconclusive);
  for (std::size_t k = 0; k < plan.order.size() && k < result.statuses.size(); ++k) {
    // The answer at asking position k goes back to request index order[k]. With order [1, 3, 0,
    // 2], the first answer, b@d's, lands at index 1.
    if (plan.order[k] < statuses.size()) statuses[plan.order[k]] = result.statuses[k];
  }
  result.statuses = std::move(statuses);
  return result;
}

std::vector<std::string> usable_hosts(const JobState& state,
                                      const std::function<bool(std::string_view)>& is_failed) {
  std::vector<std::string> out;
  for (const auto& h : state.hosts) {
    if (!is_failed(h)) out.push_back(h);
  }
  return out;
}

std::vector<std::size_t> served_jobs(const std::vector<JobState>& states, std::string_view host) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto& s = states[i];
    // Matches host names exactly and is case-sensitive, so callers must pass a normalised name.
    // Jobs that already have a status are left out.
    if (!s.status && std::find(s.hosts.begin(), s.hosts.end(), host) != s.hosts.end()) out.push_back(i);
  }
  return out;
}

std::size_t pass_limit(const std::vector<DomainJob>& jobs) {
  // One job with 10 addresses gives 4 + 12 = 16.
  std::size_t limit = 4;
  for (const auto& j : jobs) limit += j.addresses.size() + 2;
  return limit;
}

bool apply_session_outcome(std::vector<JobState>& states, const std::vector<std::size_t>& served,
                           const SessionOutcome& outcome) {
  const Effect e = effect_of(outcome);
  for (auto i : served) {
    // Indices past the end are skipped silently.
    if (i >= states.size()) continue;
    auto& s = states[i];
    // The first status set on a job wins; later sessions cannot overwrite it.
    if (!s.status && e.status) s.status = e.status;
    s.severity = std::max(s.severity, e.severity);
    if (e.session_error) s.session_error = true;
  }
  // Only SessionEnd::Reconnect returns true.
  return e.reconnect;
}

}  // namespace twk_core::smtp
