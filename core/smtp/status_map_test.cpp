/*
 * Checks how answers become mailbox statuses: a table over answer kinds and reply categories with
 * the catch-all, session-error and any-accepted inputs, then finish_job on whole job states, where
 * an accepted non-postmaster address decides whether keyword-based refusals count.
 */
#include "core/smtp/status_map.h"

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

using K = AnswerKind;
using C = ReplyCategory;
using S = MailboxStatus;

// The category defaults to RecipientOk, which the NotAnswered and Deferred rows never look at.
AddressAnswer ans(K k, C c = C::RecipientOk) { return {k, c}; }

TEST(MapAddressStatuses, Table) {
  struct Row {
    AddressAnswer answer;
    std::uint8_t catch_all;
    bool session_error;
    bool any_accepted;
    MailboxStatus want;
  };
  // Rows with catch_all 1 only change accepted answers: a full mailbox stays MailboxFull, and an
  // acceptance stays CatchAll even with a session error, since acceptance is settled before the
  // session error is checked.
  const Row rows[] = {
      {ans(K::NotAnswered), 0, false, false, S::TempFailure},  // the default status
      {ans(K::Deferred, C::RecipientUnknown), 0, false, true, S::TempFailure},
      {ans(K::Discarded, C::RecipientUnknown), 0, false, true, S::Inconclusive},
      {ans(K::ByCode, C::RecipientOk), 0, false, true, S::Accepted},
      {ans(K::ByText, C::RecipientOk), 1, false, true, S::CatchAll},
      {ans(K::ByCode, C::RecipientOk), 1, true, true, S::CatchAll},
      {ans(K::ByCode, C::Unclear), 0, false, true, S::Inconclusive},
      {ans(K::ByCode, C::ServiceUnavailable), 0, false, true, S::Inconclusive},
      // A code-decided refusal holds even when nothing was accepted.
      {ans(K::ByCode, C::RecipientUnknown), 0, false, false, S::NoSuchMailbox},
      {ans(K::ByCode, C::RecipientDisabled), 0, false, false, S::Disabled},
      {ans(K::ByCode, C::RecipientFull), 1, false, false, S::MailboxFull},
      // A text-decided refusal needs an accepted address in the same job.
      {ans(K::ByText, C::RecipientUnknown), 0, false, true, S::NoSuchMailbox},
      {ans(K::ByText, C::RecipientDisabled), 0, false, true, S::Disabled},
      {ans(K::ByText, C::RecipientFull), 0, false, true, S::MailboxFull},
      {ans(K::ByText, C::RecipientUnknown), 0, false, false, S::Inconclusive},
      // A refusal nothing vouched for is asked again, unless the server broke
      // the protocol.
      {ans(K::Unvouched, C::RecipientUnknown), 0, false, true, S::TempFailure},
      {ans(K::Unvouched, C::RecipientUnknown), 0, true, true, S::Inconclusive},
      // A session that ended on an unexpected or malformed reply voids refusals.
      {ans(K::ByCode, C::RecipientUnknown), 0, true, true, S::Inconclusive},
      {ans(K::ByText, C::RecipientFull), 0, true, true, S::Inconclusive},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.answer.kind) << "/" << int(r.answer.category) << " ca="
                                    << int(r.catch_all) << " err=" << r.session_error
                                    << " acc=" << r.any_accepted);
    // TempFailure is passed as the default status, so the NotAnswered row shows that default
    // coming back unchanged.
    const auto got = map_address_statuses({r.answer}, S::TempFailure, r.catch_all,
                                          r.session_error, r.any_accepted);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], r.want);
  }
}

JobState state_for(const DomainJob& job, std::vector<AddressAnswer> answers) {
  // The state keeps the job's address, so the DomainJob must outlive the state.
  auto s = JobState::make(job, {"mx.example.com"});
  s.answers = std::move(answers);
  return s;
}

TEST(FinishJob, AcceptedAddressMakesTextRefusalsCount) {
  const DomainJob job{"example.com", {"mx.example.com"}, {"a@example.com", "b@example.com"}};
  auto s = state_for(job, {ans(K::ByCode, C::RecipientOk), ans(K::ByText, C::RecipientUnknown)});
  s.status = S::Inconclusive;
  EXPECT_EQ(finish_job(std::move(s)).statuses, (std::vector{S::Accepted, S::NoSuchMailbox}));

  // The same refusal without an accepted address, and a Deferred one, is not trusted.
  auto t = state_for(job, {ans(K::Deferred), ans(K::ByText, C::RecipientUnknown)});
  t.status = S::Inconclusive;
  // A Deferred answer is not an acceptance, so the keyword refusal has nothing to vouch for it and
  // stays Inconclusive.
  EXPECT_EQ(finish_job(std::move(t)).statuses, (std::vector{S::TempFailure, S::Inconclusive}));
}

TEST(FinishJob, PostmastersAcceptanceDoesNotMakeTextRefusalsCount) {
  const DomainJob job{"example.com", {"mx.example.com"}, {"PostMaster@example.com", "b@example.com"}};
  // Only the mixed-case PostMaster was accepted; the expected Inconclusive shows it is still
  // recognised as postmaster and so cannot vouch for b's refusal.
  auto s = state_for(job, {ans(K::ByCode, C::RecipientOk), ans(K::ByText, C::RecipientUnknown)});
  s.status = S::Inconclusive;
  EXPECT_EQ(finish_job(std::move(s)).statuses, (std::vector{S::Accepted, S::Inconclusive}));
}

TEST(FinishJob, TimedOutSessionLeavesTempFailures) {
  const DomainJob job{"example.com", {}, {"a@x", "b@x", "c@x"}};
  // The third address was never answered, so it takes the job status TempFailure; failed hosts,
  // the session flag and severity are copied across.
  auto s = state_for(job, {ans(K::ByCode, C::RecipientOk), ans(K::Deferred), ans(K::NotAnswered)});
  s.status = S::TempFailure;
  s.severity = 1;
  s.session_opened = true;
  s.failed_hosts = {"mx2.example.com"};
  const auto r = finish_job(std::move(s));
  EXPECT_EQ(r.statuses, (std::vector{S::Accepted, S::TempFailure, S::TempFailure}));
  EXPECT_EQ(r.failed_hosts, std::vector<std::string>{"mx2.example.com"});
  EXPECT_TRUE(r.session_opened);
  EXPECT_EQ(r.severity, 1);
}

TEST(FinishJob, UnfinishedJobIsInconclusiveAndEmptyJobIsEmpty) {
  const DomainJob job{"example.com", {}, {"a@x", "b@x"}};
  // A fresh state has no status, so every unanswered address falls back to Inconclusive.
  EXPECT_EQ(finish_job(JobState::make(job, {})).statuses,
            (std::vector{S::Inconclusive, S::Inconclusive}));
  const DomainJob none{"example.com", {}, {}};
  // Results come back in the order of the states, and a job without addresses yields no statuses.
  const auto results = collect_job_results({JobState::make(job, {}), JobState::make(none, {})});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].statuses.size(), 2u);
  EXPECT_TRUE(results[1].statuses.empty());
}

TEST(JobState, FreshStateForThreeAddresses) {
  const DomainJob job{"example.com", {"MX.example.com."}, {"a@x", "b@x", "c@x"}};
  const auto s = JobState::make(job, {"mx.example.com"});
  // Each answer starts as NotAnswered, one per address; the other fields start empty, zero or
  // false.
  EXPECT_EQ(s.answers, std::vector<AddressAnswer>(3, AddressAnswer{K::NotAnswered, C::RecipientOk}));
  EXPECT_EQ(s.next_address, 0u);
  EXPECT_FALSE(s.status.has_value());
  EXPECT_EQ(s.severity, 0);
  EXPECT_FALSE(s.session_opened);
  EXPECT_FALSE(s.session_error);
  EXPECT_EQ(s.job, &job);
}

}  // namespace
}  // namespace twk_core::smtp
