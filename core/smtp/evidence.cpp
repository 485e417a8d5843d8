#include "core/smtp/evidence.h"

namespace twk_core::smtp {

void RefusalEvidence::refused(JobState& job, std::size_t index) {
  if (index >= job.answers.size()) return;
  entries_.push_back({&job, index, job.answers[index].kind});
  if (!held()) return;
  if (entries_.size() == kSwitchThreshold && !switched_) {
    for (const auto& e : entries_) hold(e);
  } else {
    hold(entries_.back());
  }
}

void RefusalEvidence::vouched() {
  for (const auto& e : entries_) restore(e);
  entries_.clear();
  switched_ = false;
}

void RefusalEvidence::switched() {
  for (const auto& e : entries_) hold(e);
  entries_.clear();
  switched_ = true;
}

void RefusalEvidence::settle_at_normal_end(const std::function<bool(const JobState&)>& could_vouch) {
  if (switched_) return;  // a refused re-test: nothing later vouched
  for (const auto& e : entries_) {
    if (!could_vouch(*e.job)) restore(e);
  }
  entries_.clear();
}

}  // namespace twk_core::smtp
