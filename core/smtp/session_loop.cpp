/*
 * Runs the batch session loop. Each job gets an asking plan and a state. Each pass closes jobs
 * that cannot be probed, picks the first unfinished job, and races connections to its usable mail
 * hosts while holding a per-host permit. It then runs one conversation, bounded by the session
 * time-out, for every unfinished job the connected host serves. Failed hosts and the port-25 flag
 * are recorded on the shared prober, so later passes and batches skip failed hosts. At the end,
 * results are put back into each job's request order.
 */
#include "core/smtp/session_loop.h"

#include <optional>
#include <utility>

#include "core/runtime/deadline.h"
#include "core/runtime/staggered_race.h"
#include "core/smtp/conversation.h"
#include "core/smtp/session_plan.h"
#include "core/smtp/status_map.h"

namespace twk_core::smtp {
namespace {

using runtime::Task;

// The prober as a conversation with `mail_host` sees it.
class ProberHost final : public ConversationHost {
 public:
  ProberHost(SmtpProber& prober, std::string mail_host) : prober_(prober), mail_host_(std::move(mail_host)) {}
  const SmtpProbeConfig& probe_config() const override { return prober_.config(); }
  std::optional<DomainState> domain_state(std::string_view domain) const override {
    return prober_.domain_state(domain);
  }
  void record_domain_state(std::string_view domain, DomainState state) override {
    prober_.record_domain_state(domain, state);
  }
  // Acceptances are kept per mail host, not per domain, so a job of another domain on the same
  // host can re-test with an address accepted earlier in the run.
  std::optional<std::string> accepted_address() const override { return prober_.memory().accepted_on(mail_host_); }
  void record_accepted(std::string_view address) override { prober_.memory().record_accepted(mail_host_, address); }
  void record_held(std::string_view domain, std::string_view address) override {
    prober_.memory().record_held(domain, address);
  }
  std::size_t held_count(std::string_view domain) const override { return prober_.memory().held_count(domain); }

 private:
  SmtpProber& prober_;
  std::string mail_host_;
};

// The job states of a batch, each job's addresses in asking order.
std::vector<JobState> asking_states(const std::vector<DomainJob>& jobs, const std::vector<AskPlan>& plans,
                                    const SmtpProbeConfig& config) {
  std::vector<JobState> states = collect_job_states(jobs, config.max_mx_hosts);
  for (std::size_t j = 0; j < states.size(); ++j) {
    // plans and jobs share indexes, since verify_jobs_body builds exactly one plan per job, in
    // order.
    states[j].alone_from = plans[j].alone_from;
    // Without a requeue delay the engine asks nothing twice.
    states[j].final_attempt = jobs[j].requeued || !config.requeue_delay;
  }
  return states;
}

// At the start of every pass: jobs that cannot be probed are finished at once.
void close_unprobeable_jobs(std::vector<JobState>& states, const SmtpProber& prober) {
  for (auto& s : states) {
    if (s.status) continue;
    // Checked on every pass because a conversation can record a domain as Untestable midway. A job
    // with no addresses needs no connection at all.
    if (s.job->addresses.empty() || prober.domain_state(s.job->domain) == DomainState::Untestable) {
      s.status = MailboxStatus::Inconclusive;
    }
  }
}

// Jobs are served in batch order; nullopt means every job has a status and the loop can stop
// early.
std::optional<std::size_t> first_unfinished(const std::vector<JobState>& states) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (!states[i].status) return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<MxConnectAttempt> collect_mx_connects(const std::vector<std::string>& hosts, const SmtpProber& prober) {
  std::vector<MxConnectAttempt> attempts;
  attempts.reserve(hosts.size());
  for (const auto& h : hosts) attempts.push_back(connect_mx(prober, h));
  return attempts;
}

Task<std::vector<DomainProbeResult>> verify_jobs_body(SharedSmtpProber prober, std::vector<DomainJob> jobs) {
  const SmtpProbeConfig& config = prober->config();
  // Captures by reference the coroutine's own prober parameter, which lives in the frame for the
  // whole body.
  const auto was_held = [&](std::string_view a) { return prober->memory().was_held(a); };
  std::vector<AskPlan> plans;
  plans.reserve(jobs.size());
  for (auto& job : jobs) plans.push_back(plan_asking(job, was_held));
  std::vector<JobState> states = asking_states(jobs, plans, config);
  // Bounds how many passes, and so how many connections, one batch can use, whatever the
  // conversations report.
  const std::size_t limit = pass_limit(jobs);
  bool reconnect_pending = false;
  const auto is_failed = [&](std::string_view h) { return prober->is_failed_host(h); };

  for (std::size_t pass = 0; pass < limit; ++pass) {
    close_unprobeable_jobs(states, *prober);
    const auto current = first_unfinished(states);
    if (!current) break;
    JobState& job = states[*current];
    const auto usable = usable_hosts(job, is_failed);
    // When every host of the job has failed earlier in the run, the job ends as NoMailHost with no
    // connection attempt.
    if (usable.empty()) {
      job.status = MailboxStatus::NoMailHost;
      continue;
    }
    // The pause follows only a session whose outcome asked for a reconnect, and only once there is
    // another job to connect for.
    if (reconnect_pending) {
      reconnect_pending = false;
      co_await runtime::sleep_for(config.reconnect_pause);
    }
    // The permit is taken before connecting and held until the outcome is applied.
    auto permit = co_await prober->host_semaphore(usable.front())->acquire();
    auto race = co_await runtime::staggered_race(collect_mx_connects(usable, *prober), config.mx_stagger);
    // Every losing host is marked failed for the whole prober. Only Unreachable ones go into the
    // job's failed_hosts, so a name that never resolved is skipped later but not reported.
    for (const auto& [index, failure] : race.failures) {
      prober->add_failed_host(usable[index]);
      if (failure == ConnectFailure::Unreachable) job.failed_hosts.push_back(usable[index]);
    }
    if (!race.winner) {
      job.status = MailboxStatus::NoMailHost;
      continue;
    }
    // A completed connection proves outgoing port 25 works.
    prober->mark_port25_ok();
    auto& [index, stream] = *race.winner;
    const std::string connected = usable[index];
    // The permit was taken for the first usable host. When another host won the race, the session
    // must hold that host's permit instead.
    if (index != 0) {
      // A session never holds two permits: give the primary's back first.
      permit.release();
      permit = co_await prober->host_semaphore(connected)->acquire();
    }
    // Every unfinished job that lists the connected host is served on this one connection.
    const auto served = served_jobs(states, connected);
    ProberHost host(*prober, connected);
    // The deadline covers the whole conversation, and apply_session_outcome turns whatever outcome
    // results into job statuses.
    auto outcome = co_await runtime::with_deadline(run_conversation(host, std::move(stream), states, served),
                                                   config.session_timeout);
    // A true result requests a fresh connection, which waits reconnect_pause at the start of the
    // next pass.
    if (apply_session_outcome(states, served, outcome)) reconnect_pending = true;
  }
  auto results = collect_job_results(std::move(states));
  // Statuses were gathered in asking order; each job's plan maps them back to the order of the
  // request.
  for (std::size_t j = 0; j < results.size(); ++j) results[j] = in_request_order(std::move(results[j]), plans[j]);
  co_return results;
}

Task<DomainProbeResult> verify_domain_body(SharedSmtpProber prober, std::string domain,
                                           std::vector<std::string> mx_hosts,
                                           std::vector<std::string> addresses) {
  // A lone job that is not requeued, so whether this is its final attempt depends only on whether
  // a requeue delay is configured.
  std::vector<DomainJob> jobs{DomainJob{std::move(domain), std::move(mx_hosts), std::move(addresses)}};
  auto results = co_await verify_jobs_body(std::move(prober), std::move(jobs));
  // verify_jobs_body returns one result per job, so front() is this job's result.
  co_return std::move(results.front());
}

}  // namespace twk_core::smtp
