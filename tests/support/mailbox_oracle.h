#pragma once
// The judge of a mailbox check against a rule-driven server: what the
// server's session logs prove about a list, and how the client's verdicts
// measure against it. It reads only the logs and the verdicts, never the
// client's reasoning:
//  - no existing mailbox may end invalid, ever;
//  - a refusal of an unknown mailbox that the server gave honestly, and that a
//    later 250 in the same session vouches for (the server was still
//    answering per mailbox after it), must end "Mailbox doesn't exist".
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/rule_smtp_peer.h"

namespace twk_test {

struct ListAddress {
  std::string address;
  bool exists = false;
};

// Lower-cased addresses that some session refused honestly and then vouched
// for with a 250 to any later RCPT of that session.
std::set<std::string> vouched_refusals(const std::vector<SessionLog>& sessions);

struct OracleReport {
  std::size_t bad = 0;           // unknown mailboxes in the list
  std::size_t caught = 0;        // of them, ended "Mailbox doesn't exist"
  std::size_t vouched = 0;       // of them, the oracle's must-catch set
  std::size_t good_invalid = 0;  // existing mailboxes that ended invalid (must be 0)
  std::vector<std::string> good_marked_invalid;  // "address: reason"
  std::vector<std::string> vouched_missed;       // "address: reason, or kept"

  bool holds() const { return good_invalid == 0 && vouched_missed.empty(); }
  // "bad 5, caught 3, vouched 4, good invalid 0"
  std::string figures() const;
};

// `reasons` maps a lower-cased address to its reason text; an address without
// an entry (or with an empty reason) was kept.
OracleReport judge(const std::vector<ListAddress>& list, const std::set<std::string>& vouched,
                   const std::map<std::string, std::string>& reasons);

// The session logs in short, one line per session: each RCPT's address, how
// it was answered and the reply code, for failure messages.
std::string describe_sessions(const std::vector<SessionLog>& sessions);

}  // namespace twk_test
