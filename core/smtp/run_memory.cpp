/*
 * Implements RunMemory's lookups and records. Each call lower-cases its key, holds the one mutex
 * for a single map access, and returns values by copy, so results stay valid after the lock is
 * released.
 */
#include "core/smtp/run_memory.h"

#include "core/util/unicode.h"

namespace twk_core::smtp {
namespace {

template <class Map>
auto find_lower(const Map& map, std::string_view key) {
  // Builds a lower-cased temporary key; the std::less<> maps accept it for find.
  return map.find(util::ascii_lower(key));
}

}  // namespace

std::optional<DomainState> RunMemory::state(std::string_view domain) const {
  std::lock_guard lock(mutex_);
  const auto it = find_lower(states_, domain);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void RunMemory::record_state(std::string_view domain, DomainState state) {
  // The key is built before locking, so the critical section is only the map write. A later record
  // overwrites an earlier state.
  std::string key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  states_[std::move(key)] = state;
}

std::optional<std::string> RunMemory::accepted_on(std::string_view host) const {
  std::lock_guard lock(mutex_);
  const auto it = find_lower(accepted_, host);
  if (it == accepted_.end()) return std::nullopt;
  return it->second;
}

void RunMemory::record_accepted(std::string_view host, std::string_view address) {
  std::string key = util::ascii_lower(host);
  std::lock_guard lock(mutex_);
  // Replaces any earlier address for the host, so accepted_on always gives the most recent one.
  accepted_[std::move(key)] = std::string(address);
}

void RunMemory::record_held(std::string_view domain, std::string_view address) {
  std::string key = util::ascii_lower(address);
  std::string domain_key = util::ascii_lower(domain);
  std::lock_guard lock(mutex_);
  // held_ is keyed by address alone. The domain count grows only when the address is new, so the
  // same address recorded twice, in any case or under another domain, counts once.
  if (held_.insert(std::move(key)).second) ++held_per_domain_[std::move(domain_key)];
}

bool RunMemory::was_held(std::string_view address) const {
  std::lock_guard lock(mutex_);
  return find_lower(held_, address) != held_.end();
}

std::size_t RunMemory::held_count(std::string_view domain) const {
  std::lock_guard lock(mutex_);
  const auto it = find_lower(held_per_domain_, domain);
  // A domain with nothing held reports 0.
  return it == held_per_domain_.end() ? 0 : it->second;
}

}  // namespace twk_core::smtp
