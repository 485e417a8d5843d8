#pragma once
// What a refusal is worth. A server that refuses a mailbox may be answering
// for that mailbox, or it may have begun refusing everyone (an error limit, a
// defence against address harvesting that counts per message, per session or
// per client, a rate limit) with the very words of a real unknown. A refusal
// therefore counts as evidence only once the server has shown, later in the
// same mail transaction, that it still answers per mailbox: it accepts an
// address, or the re-test of an address it accepted before accepts again. A
// defence may count per message, so an acceptance in a later transaction
// proves nothing about an earlier one; nor does the acceptance of postmaster,
// which every server must take whatever it thinks of the client.
//
// A refusal is held (marked in the job's answers to be asked again) from the
// moment it is answered, so that however the session ends (a 421, a close, a
// time-out, the session deadline, a streak) it is never reported as a bounce;
// a vouch of its transaction puts it back. The conversation re-tests each
// refusal at once, before the next error can let a limit end the session.
// What is still held when the transaction ends is asked again once, in the
// engine's second attempt.
//
// On that last attempt, where nothing can vouch because the mail host has
// accepted no address at all in the run, a domain's refusals stand while
// there are fewer than three of them (a domain whose listed mailboxes are
// gone); three or more are left unchecked: a host that refuses every listed
// address and accepts none looks the same whether they are all gone or a
// defence refuses everyone, and only the second costs real mailboxes.
//
// Pure bookkeeping over a job's answers; no I/O.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/smtp/job_state.h"

namespace twk_core::smtp {

// Postmaster of any domain (or the bare name), the local part compared
// ignoring ASCII case.
bool is_postmaster(std::string_view address);

// Whether, on the last attempt with nothing that could vouch, the held
// refusals of a domain with `domain_refusals` of them stand.
bool refusals_stand(std::size_t domain_refusals);

// The refusals of one mail transaction of one job.
class RefusalLedger {
 public:
  // `job` must outlive the ledger unmoved.
  explicit RefusalLedger(JobState& job) : job_(job) {}

  // The refusal stored as the answer at `index`: held until something vouches.
  void refuse(std::size_t index);
  // The server accepted an address that shows it answers per mailbox, or the
  // re-test accepted: every refusal of the transaction so far is evidence.
  void vouch();
  // The last attempt, with nothing that could vouch, and few enough of the
  // domain's refusals: they are taken as they were answered.
  void stand();

  std::size_t unvouched() const { return held_.size(); }

 private:
  struct Held {
    std::size_t index;
    AnswerKind kind;  // as answered: ByCode or ByText
  };

  void release_all();

  JobState& job_;
  std::vector<Held> held_;
};

}  // namespace twk_core::smtp
