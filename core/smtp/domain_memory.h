#pragma once
// What the conversations of one run learn about each domain and share: its
// catch-all state, and the most recent address a server accepted on it (for
// the re-test of a later session that has no acceptance of its own). Keyed
// by the ASCII-lower-cased domain; one mutex, held for one lookup or record.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/smtp/config.h"

namespace twk_core::smtp {

class DomainMemory {
 public:
  std::optional<DomainState> state(std::string_view domain) const;
  void record_state(std::string_view domain, DomainState state);

  std::optional<std::string> accepted_address(std::string_view domain) const;
  void record_accepted(std::string_view domain, std::string_view address);

 private:
  struct Facts {
    std::optional<DomainState> state;
    std::optional<std::string> accepted;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Facts, std::less<>> facts_;
};

}  // namespace twk_core::smtp
