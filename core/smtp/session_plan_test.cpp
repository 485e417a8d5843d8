/*
 * Table-driven gtest cases for the session planning functions. They cover host normalisation under
 * different limits, the pass-limit arithmetic, job states with served and usable hosts, the
 * mapping from each session outcome to job changes, and the round trip of a held-refusal asking
 * plan back to request order.
 */
#include "core/smtp/session_plan.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

using S = MailboxStatus;
using Hosts = std::vector<std::string>;

TEST(SessionPlan, NormalizeMxHosts) {
  // The first three entries all normalise to "mx.example.com", and "" and " . " normalise to
  // nothing, so only three distinct names remain.
  const Hosts in{"MX.Example.com.", " mx.example.com\t", "mx.example.com..", "", " . ", "B.example", "c.example"};
  EXPECT_EQ(normalize_mx_hosts(in, 2), (Hosts{"mx.example.com", "b.example"}));
  // A limit of 0 still yields one name.
  EXPECT_EQ(normalize_mx_hosts(in, 0), (Hosts{"mx.example.com"}));
  EXPECT_EQ(normalize_mx_hosts(in, 10), (Hosts{"mx.example.com", "b.example", "c.example"}));
  // "..." loses every final dot and becomes empty, so it is dropped.
  EXPECT_TRUE(normalize_mx_hosts({"", "..."}, 2).empty());
}

TEST(SessionPlan, PassLimit) {
  EXPECT_EQ(pass_limit({}), 4u);
  EXPECT_EQ(pass_limit({DomainJob{"a", {}, Hosts(10, "x@a")}}), 16u);
  // 4 + (0 + 2) + (1 + 2) = 9.
  EXPECT_EQ(pass_limit({DomainJob{"a", {}, {}}, DomainJob{"b", {}, {"x@b"}}}), 9u);
}

TEST(SessionPlan, StatesHostsAndServedJobs) {
  const std::vector<DomainJob> jobs{{"a.test", {"MX1.test.", "mx2.test", "mx3.test"}, {"x@a.test"}},
                                    {"b.test", {"mx2.test"}, {"y@b.test", "z@b.test"}},
                                    {"c.test", {"mx2.test"}, {"w@c.test"}}};
  // A limit of 2 drops mx3.test from job a.
  auto states = collect_job_states(jobs, 2);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].hosts, (Hosts{"mx1.test", "mx2.test"}));
  EXPECT_EQ(states[1].answers.size(), 2u);
  // A state points at its job, so `jobs` has to outlive `states`.
  EXPECT_EQ(states[2].job, &jobs[2]);

  // A job with a status counts as finished, so served_jobs leaves index 2 out below.
  states[2].status = S::Accepted;
  EXPECT_EQ(served_jobs(states, "mx2.test"), (std::vector<std::size_t>{0, 1}));
  // Lookup does not fold case; only normalised names match.
  EXPECT_EQ(served_jobs(states, "MX2.test"), (std::vector<std::size_t>{}));
  EXPECT_EQ(usable_hosts(states[0], [](std::string_view h) { return h == "mx1.test"; }), (Hosts{"mx2.test"}));
}

TEST(SessionPlan, OutcomeTable) {
  using O = SessionOutcome;
  struct Row {
    const char* name;
    O outcome;
    std::optional<S> status;
    std::uint8_t severity;
    bool session_error;
    bool reconnect;
  };
  const Row rows[] = {
      {"finished", O(SessionEnd::Finished), std::nullopt, 0, false, false},
      {"reconnect", O(SessionEnd::Reconnect), std::nullopt, 0, false, true},
      {"temporary", O(SessionEnd::Temporary), S::TempFailure, 1, false, false},
      {"permanent", O(SessionEnd::Permanent), S::Inconclusive, 2, false, false},
      {"unexpected", O(SessionEnd::Unexpected), S::Inconclusive, 2, true, false},
      {"transport", O(SmtpError::Transport), S::TempFailure, 1, false, false},
      {"protocol", O(SmtpError::Protocol), S::Inconclusive, 2, true, false},
      {"time-out", std::nullopt, S::TempFailure, 1, false, false},
  };
  // Every job lists host "h". A fresh set of states is built for each row, so rows do not affect
  // one another.
  const std::vector<DomainJob> jobs{{"a", {"h"}, {"x@a"}}, {"b", {"h"}, {"y@b"}}, {"c", {"h"}, {"z@c"}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto states = collect_job_states(jobs, 2);
    states[1].status = S::Accepted;  // finished earlier: status kept, severity may rise
    states[1].severity = 1;
    // Index 9 is out of range and must be skipped without error; job 2 is not served at all.
    EXPECT_EQ(apply_session_outcome(states, {0, 1, 9}, r.outcome), r.reconnect);
    EXPECT_EQ(states[0].status, r.status);
    EXPECT_EQ(states[0].severity, r.severity);
    EXPECT_EQ(states[0].session_error, r.session_error);
    EXPECT_EQ(states[1].status, S::Accepted);
    // Job 1's preset severity of 1 can only rise to the row's severity.
    EXPECT_EQ(states[1].severity, std::max<std::uint8_t>(1, r.severity));
    EXPECT_FALSE(states[2].status.has_value());  // not served
    EXPECT_EQ(states[2].severity, 0);
  }
}

// Addresses never held come first in list order, held refusals last, and
// the statuses come back in the request's order.
TEST(SessionPlan, HeldRefusalsAreAskedLastAndAnsweredInListOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> held;
    Hosts asked;
    std::size_t alone_from;
  };
  // For "the first and third held", the plan order is [1, 3, 0, 2].
  const Row rows[] = {
      {"nothing held", {}, {"a@d", "b@d", "C@D", "e@d"}, 4},
      {"the first and third held", {"a@d", "C@D"}, {"b@d", "e@d", "a@d", "C@D"}, 2},
      {"all held", {"a@d", "b@d", "C@D", "e@d"}, {"a@d", "b@d", "C@D", "e@d"}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    DomainJob job{"d", {"h"}, {"a@d", "b@d", "C@D", "e@d"}, true};
    const auto plan = plan_asking(
        job, [&](std::string_view a) { return std::find(r.held.begin(), r.held.end(), a) != r.held.end(); });
    EXPECT_EQ(job.addresses, r.asked);
    EXPECT_EQ(plan.alone_from, r.alone_from);
    // Each address answered by its own name comes back to its place.
    DomainProbeResult result;
    // Each status depends only on the address's name, so a correct mapping puts the same status at
    // the same request index in every row.
    for (const auto& a : job.addresses) {
      result.statuses.push_back(a == "a@d" ? S::Accepted : a == "b@d" ? S::NoSuchMailbox
                                              : a == "C@D"   ? S::TempFailure
                                                             : S::CatchAll);
    }
    EXPECT_EQ(in_request_order(std::move(result), plan).statuses,
              (std::vector<S>{S::Accepted, S::NoSuchMailbox, S::TempFailure, S::CatchAll}));
  }
}

}  // namespace
}  // namespace twk_core::smtp
