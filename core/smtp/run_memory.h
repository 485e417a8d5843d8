#pragma once
// What the sessions of one run learn and share:
//  - per domain, its catch-all state, and the refusals that nothing vouched
//    for (held, to be asked again);
//  - per mail host, the most recent address it accepted that shows it answers
//    per mailbox, for the re-test of a later session that has no acceptance
//    of its own (of any domain the host serves).
// Keys are ASCII-lower-cased; one mutex, held for one lookup or record.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/smtp/config.h"

namespace twk_core::smtp {

class RunMemory {
 public:
  std::optional<DomainState> state(std::string_view domain) const;
  void record_state(std::string_view domain, DomainState state);

  // An address that `host` accepted earlier in the run; the most recent.
  std::optional<std::string> accepted_on(std::string_view host) const;
  void record_accepted(std::string_view host, std::string_view address);

  // A refusal of `address` (of `domain`) that nothing vouched for when it
  // was answered.
  void record_held(std::string_view domain, std::string_view address);
  bool was_held(std::string_view address) const;
  // The distinct addresses of `domain` held so far.
  std::size_t held_count(std::string_view domain) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DomainState, std::less<>> states_;
  std::map<std::string, std::string, std::less<>> accepted_;
  std::set<std::string, std::less<>> held_;
  std::map<std::string, std::size_t, std::less<>> held_per_domain_;
};

}  // namespace twk_core::smtp
