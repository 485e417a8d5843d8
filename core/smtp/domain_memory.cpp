/*
 * Reads and records per-domain facts under one mutex, lower-casing each domain first so that
 * "D.TEST" and "d.test" share an entry.
 */
#include "core/smtp/domain_memory.h"

#include "core/util/unicode.h"

namespace twk_core::smtp {

std::optional<DomainState> DomainMemory::state(std::string_view domain) const {
  // The key is built before the lock is taken, so the mutex covers only the map access.
  const std::string key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  auto it = facts_.find(key);
  // An entry made only by record_accepted still has no state, so this returns nullopt.
  return it == facts_.end() ? std::nullopt : it->second.state;
}

void DomainMemory::record_state(std::string_view domain, DomainState state) {
  std::string key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  // operator[] creates an empty entry when absent; the accepted address of an existing entry is
  // left untouched.
  facts_[std::move(key)].state = state;
}

std::optional<std::string> DomainMemory::accepted_address(std::string_view domain) const {
  const std::string key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  auto it = facts_.find(key);
  return it == facts_.end() ? std::nullopt : it->second.accepted;
}

void DomainMemory::record_accepted(std::string_view domain, std::string_view address) {
  std::string key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  facts_[std::move(key)].accepted = std::string(address);
}

}  // namespace twk_core::smtp
