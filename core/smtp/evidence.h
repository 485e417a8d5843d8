#pragma once
// What a refusal is worth. A server that refuses a mailbox may be answering
// for that mailbox, or it may have begun refusing everyone (an error limit, a
// defence against address harvesting, a rate limit) with the very words of a
// real unknown. A refusal therefore counts as evidence only once the server
// has shown, later in the same conversation, that it still answers per
// mailbox: it accepts an address, or the re-test of an address it accepted
// before accepts again. Until then the refusal is unvouched.
//
// Unvouched refusals are held (marked in the job's answers to be asked again
// in a later session) as soon as there are enough of them to look like a
// switch (three), or at all once a re-test did not vouch. They are marked at
// once, so that however the conversation ends (a 421, a close, a time-out,
// the session deadline dropping it) they are never reported as bounces; a
// vouching answer puts them back. Fewer than three stand when the server
// ends the conversation before anything could be asked again; a normal end
// asks the re-test first (see conversation.cpp). Where nothing could vouch
// (no address of the domain accepted in the conversation or the run) they
// stand: the listed addresses may all be gone.
//
// Pure bookkeeping over the job states; no I/O.
#include <cstddef>
#include <vector>

#include "core/smtp/job_state.h"

namespace twk_core::smtp {

class RefusalEvidence {
 public:
  // Unvouched refusals from which on they are held and the re-test of an
  // earlier acceptance is due at the end of the transaction.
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

  // The re-test got no answer that settles anything (a deferral, "too many
  // recipients"): the unvouched refusals are held, and a later vouch may
  // still put them back.
  void doubted();

  // Nothing can vouch for the unvouched refusals: they stand.
  void stand();

  std::size_t unvouched() const { return entries_.size(); }
  // Unvouched refusals answered since the last re-test that settled nothing.
  std::size_t unasked() const { return entries_.size() - asked_; }
  bool retest_due() const { return entries_.size() >= kSwitchThreshold; }
  // The jobs of the unvouched refusals, oldest first (with repeats).
  std::vector<const JobState*> jobs() const;

 private:
  struct Entry {
    JobState* job;
    std::size_t index;
    AnswerKind kind;  // as answered: ByCode or ByText
  };

  bool held() const { return doubted_ || switched_ || entries_.size() >= kSwitchThreshold; }
  static void hold(const Entry& e) { e.job->answers[e.index].kind = AnswerKind::Unvouched; }
  static void restore(const Entry& e) { e.job->answers[e.index].kind = e.kind; }

  std::vector<Entry> entries_;
  bool switched_ = false;  // a re-test was refused since the last vouch
  bool doubted_ = false;   // a re-test went unanswered since the last vouch
  std::size_t asked_ = 0;  // entries that the last unanswered re-test was about
};

}  // namespace twk_core::smtp
