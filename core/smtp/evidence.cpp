#include "core/smtp/evidence.h"

#include "core/util/unicode.h"

namespace twk_core::smtp {
namespace {

// Refusals of a domain from which on, with nothing to vouch, they look like a
// defence rather than mailboxes that are gone.
constexpr std::size_t kUnvouchedDomainRefusals = 3;

}  // namespace

bool is_postmaster(std::string_view address) {
  const auto at = address.rfind('@');
  return util::ascii_lower(address.substr(0, at)) == "postmaster";
}

bool refusals_stand(std::size_t domain_refusals) { return domain_refusals < kUnvouchedDomainRefusals; }

void RefusalLedger::refuse(std::size_t index) {
  if (index >= job_.answers.size()) return;
  AddressAnswer& answer = job_.answers[index];
  held_.push_back({index, answer.kind});
  answer.kind = AnswerKind::Unvouched;
}

void RefusalLedger::vouch() { release_all(); }

void RefusalLedger::stand() { release_all(); }

void RefusalLedger::release_all() {
  for (const auto& h : held_) job_.answers[h.index].kind = h.kind;
  held_.clear();
}

}  // namespace twk_core::smtp
