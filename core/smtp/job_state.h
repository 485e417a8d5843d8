#pragma once
// The working state of one domain job inside one verify_jobs call, shared by
// the session loop, the conversation and the status mapping.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/smtp/classify.h"
#include "core/smtp/prober.h"

namespace twk_core::smtp {

enum class AnswerKind : std::uint8_t {
  ByCode = 0,       // answered; the reply code or enhanced status code decided
  ByText = 1,       // answered; a keyword of the reply text decided
  NotAnswered = 2,  // not asked, or no answer kept
  Unvouched = 3,    // a refusal that nothing vouched for: asked again, or not checked (see evidence.h)
  Deferred = 4,     // a temporary (4xx) reply that settled nothing
  Discarded = 5,    // never sent (unsafe text)
};

struct AddressAnswer {
  AnswerKind kind = AnswerKind::NotAnswered;
  ReplyCategory category = ReplyCategory::RecipientOk;  // meaningful for ByCode and ByText

  friend bool operator==(const AddressAnswer&, const AddressAnswer&) = default;
};

struct JobState {
  std::vector<std::string> hosts;      // the job's mail hosts, normalised
  std::vector<AddressAnswer> answers;  // one per address, in address order
  std::vector<std::string> failed_hosts;
  const DomainJob* job = nullptr;  // the request; owned by the verify_jobs call
  std::size_t next_address = 0;
  // Addresses from this index on were refused earlier in the run with nothing
  // to vouch for them: each is asked in a transaction of its own, so that the
  // re-test right after it can vouch (see evidence.h).
  std::size_t alone_from = 0;
  // No later attempt follows: what nothing vouches for now stays unchecked.
  bool final_attempt = false;
  std::uint8_t catch_all = 0;  // 1 when the domain accepts any mailbox
  bool session_opened = false;
  bool session_error = false;  // a serving session ended on an unexpected or malformed reply
  std::uint8_t severity = 0;   // 0 none, 1 temporary, 2 give up
  // Unset while the job is unfinished; then the status of every address still
  // NotAnswered.
  std::optional<MailboxStatus> status;

  // A fresh state for `job`: every answer NotAnswered, nothing decided.
  static JobState make(const DomainJob& job, std::vector<std::string> hosts);
};

inline JobState JobState::make(const DomainJob& job, std::vector<std::string> hosts) {
  JobState s;
  s.hosts = std::move(hosts);
  s.answers.assign(job.addresses.size(), AddressAnswer{});
  s.job = &job;
  s.alone_from = job.addresses.size();
  return s;
}

}  // namespace twk_core::smtp
