#include "core/smtp/status_map.h"

#include <algorithm>

#include "core/smtp/evidence.h"

namespace twk_core::smtp {
namespace {

bool is_answered(AnswerKind k) { return k == AnswerKind::ByCode || k == AnswerKind::ByText; }

// The status of a refused mailbox, by the kind of refusal. Called for
// refusals only; any other category is no evidence and keeps the address.
MailboxStatus refusal_status(ReplyCategory c) {
  switch (c) {
    case ReplyCategory::RecipientUnknown:
      return MailboxStatus::NoSuchMailbox;
    case ReplyCategory::RecipientDisabled:
      return MailboxStatus::Disabled;
    case ReplyCategory::RecipientFull:
      return MailboxStatus::MailboxFull;
    case ReplyCategory::RecipientOk:
    case ReplyCategory::Unclear:
    case ReplyCategory::ServiceUnavailable:
      break;
  }
  return MailboxStatus::Inconclusive;
}

MailboxStatus address_status(const AddressAnswer& a, MailboxStatus default_status,
                             std::uint8_t catch_all, bool session_error, bool any_accepted) {
  switch (a.kind) {
    case AnswerKind::NotAnswered:
      return default_status;
    case AnswerKind::Deferred:
      return MailboxStatus::TempFailure;
    case AnswerKind::Unvouched:
      // Asked again later, unless the server broke the protocol: then
      // nothing it said counts.
      return session_error ? MailboxStatus::Inconclusive : MailboxStatus::TempFailure;
    case AnswerKind::Discarded:
      return MailboxStatus::Inconclusive;
    case AnswerKind::ByCode:
    case AnswerKind::ByText:
      break;
  }
  if (a.category == ReplyCategory::RecipientOk) {
    return catch_all == 1 ? MailboxStatus::CatchAll : MailboxStatus::Accepted;
  }
  if (!is_rejection(a.category) || session_error) return MailboxStatus::Inconclusive;
  // A refusal decided by keywords alone counts only when the same job had an
  // accepted address, which shows the server answers per mailbox.
  if (a.kind == AnswerKind::ByText && !any_accepted) return MailboxStatus::Inconclusive;
  return refusal_status(a.category);
}

// An accepted address of the job that shows the server answers per mailbox
// (postmaster is taken by every server).
bool any_accepted(const JobState& state) {
  for (std::size_t i = 0; i < state.answers.size(); ++i) {
    const AddressAnswer& a = state.answers[i];
    if (!is_answered(a.kind) || a.category != ReplyCategory::RecipientOk) continue;
    if (state.job == nullptr || i >= state.job->addresses.size() || !is_postmaster(state.job->addresses[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<MailboxStatus> map_address_statuses(const std::vector<AddressAnswer>& answers,
                                                MailboxStatus default_status,
                                                std::uint8_t catch_all, bool session_error,
                                                bool any_accepted) {
  std::vector<MailboxStatus> out;
  out.reserve(answers.size());
  for (const auto& a : answers) {
    out.push_back(address_status(a, default_status, catch_all, session_error, any_accepted));
  }
  return out;
}

DomainProbeResult finish_job(JobState&& state) {
  const bool accepted = any_accepted(state);
  DomainProbeResult r;
  r.statuses = map_address_statuses(state.answers,
                                    state.status.value_or(MailboxStatus::Inconclusive),
                                    state.catch_all, state.session_error, accepted);
  r.failed_hosts = std::move(state.failed_hosts);
  r.session_opened = state.session_opened;
  r.severity = state.severity;
  state.hosts = {};
  state.answers = {};
  return r;
}

std::vector<DomainProbeResult> collect_job_results(std::vector<JobState> states) {
  std::vector<DomainProbeResult> out;
  out.reserve(states.size());
  for (auto& s : states) out.push_back(finish_job(std::move(s)));
  return out;
}

}  // namespace twk_core::smtp
