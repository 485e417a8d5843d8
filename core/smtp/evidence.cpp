#include "core/smtp/evidence.h"

namespace twk_core::smtp {

void RefusalEvidence::refused(JobState& job, std::size_t index) {
  if (index >= job.answers.size()) return;
  const bool was_held = held();
  entries_.push_back({&job, index, job.answers[index].kind});
  if (!held()) return;
  if (was_held) {
    hold(entries_.back());
  } else {
    for (const auto& e : entries_) hold(e);  // the third: all of them look like a switch now
  }
}

void RefusalEvidence::vouched() {
  for (const auto& e : entries_) restore(e);
  entries_.clear();
  switched_ = doubted_ = false;
  asked_ = 0;
}

void RefusalEvidence::switched() {
  for (const auto& e : entries_) hold(e);
  entries_.clear();
  switched_ = true;
  asked_ = 0;
}

void RefusalEvidence::doubted() {
  for (const auto& e : entries_) hold(e);
  doubted_ = true;
  asked_ = entries_.size();
}

void RefusalEvidence::stand() {
  for (const auto& e : entries_) restore(e);
  entries_.clear();
  asked_ = 0;
}

std::vector<const JobState*> RefusalEvidence::jobs() const {
  std::vector<const JobState*> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.job);
  return out;
}

}  // namespace twk_core::smtp
