#pragma once
// What a refusal is worth. A server that refuses a mailbox may be answering
// for that mailbox, or it may have begun refusing everyone (an error limit, a
// defence against address harvesting, a rate limit) with the very words of a
// real unknown. A refusal therefore counts as evidence only once the server
// has shown, later in the same conversation, that it still answers per
// mailbox: it accepts an address, or the re-test of an address it accepted
// before accepts again. Until then the refusal is unvouched.
//
// Unvouched refusals are not final while there are enough of them to look
// like a switch (three), or at all once a re-test has been refused: they are
// then marked in the job's answers to be asked again in a later session, at
// once, so that however the conversation ends (a 421, a close, a time-out,
// the session deadline dropping it) they are never reported as bounces. A
// vouching answer puts them back. Fewer than three stand, as does every
// unvouched refusal at a normal end of a conversation for whose domain
// nothing could have vouched (no address of it accepted in the run): its
// listed addresses may all be gone.
//
// Pure bookkeeping over the job states; no I/O.
#include <cstddef>
#include <functional>
#include <vector>

#include "core/smtp/job_state.h"

namespace twk_core::smtp {

class RefusalEvidence {
 public:
  // Unvouched refusals from which on the re-test of an earlier acceptance is
  // due and an early end asks them again.
  static constexpr std::size_t kSwitchThreshold = 3;

  // The refusal stored as the answer at `index` of `job` (a job that is not
  // catch-all). `job` must outlive this record unmoved.
  void refused(JobState& job, std::size_t index);

  // The server accepted an address, or the re-test accepted: every refusal
  // answered so far is evidence.
  void vouched();

  // The re-test was refused: the server no longer answers per mailbox. Every
  // unvouched refusal is asked again, and so is every later one until
  // something vouches.
  void switched();

  std::size_t unvouched() const { return entries_.size(); }
  bool retest_due() const { return entries_.size() >= kSwitchThreshold; }

  // The conversation ended normally (its QUIT answered). Refusals of a job
  // for which `could_vouch` is false (nothing accepted in the conversation
  // nor on the job's domain earlier in the run) stand; the rest stay as they
  // are.
  void settle_at_normal_end(const std::function<bool(const JobState&)>& could_vouch);

 private:
  struct Entry {
    JobState* job;
    std::size_t index;
    AnswerKind kind;  // as answered: ByCode or ByText
  };

  bool held() const { return switched_ || entries_.size() >= kSwitchThreshold; }
  static void hold(const Entry& e) { e.job->answers[e.index].kind = AnswerKind::Unvouched; }
  static void restore(const Entry& e) { e.job->answers[e.index].kind = e.kind; }

  std::vector<Entry> entries_;
  bool switched_ = false;
};

}  // namespace twk_core::smtp
