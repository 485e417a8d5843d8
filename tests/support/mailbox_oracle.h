#pragma once
// The judge of a mailbox check against a rule-driven server: what the
// server's session logs prove about a list, and how the client's verdicts
// measure against it. It reads only the logs and the verdicts, never the
// client's reasoning:
//  - no existing mailbox may end invalid, ever;
//  - a refusal of an unknown mailbox that the server gave honestly, and that a
//    later 250 of the same message vouches for (the server was still
//    answering per mailbox after it), must end "Mailbox doesn't exist". Only
//    a 250 that the client read vouches, and only one that looked a mailbox
//    up: not postmaster (every server takes it), not a domain that takes any
//    name.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/records/records.h"
#include "tests/support/rule_smtp_peer.h"

namespace twk_test {

struct ListAddress {
  std::string address;
  bool exists = false;
};

// True for postmaster of any domain, the local part compared ignoring case.
bool is_postmaster_address(const std::string& address);

// Lower-cased addresses that some session refused honestly and then vouched
// for with a 250 to a later RCPT of the same message.
std::set<std::string> vouched_refusals(const std::vector<SessionLog>& sessions);

// What the client made of one address.
struct Verdict {
  std::string reason;    // empty when the address was kept
  bool checked = false;  // the mailbox check settled it (accepted, catch-all or refused)
};

// The verdict that a final mailbox status gives.
Verdict verdict_of(twk_core::engine::MailboxStatus status);

struct OracleReport {
  std::size_t bad = 0;             // unknown mailboxes in the list
  std::size_t caught = 0;          // of them, ended "Mailbox doesn't exist"
  std::size_t vouched = 0;         // of them, the oracle's must-catch set
  std::size_t good_invalid = 0;    // existing mailboxes that ended invalid (must be 0)
  std::size_t good_unchecked = 0;  // existing mailboxes kept without an answer
  std::vector<std::string> good_marked_invalid;  // "address: reason"
  std::vector<std::string> vouched_missed;       // "address: reason, or kept"

  bool holds() const { return good_invalid == 0 && vouched_missed.empty(); }
  // "bad 5, caught 3, vouched 4, good invalid 0, good unchecked 1"
  std::string figures() const;
  OracleReport& operator+=(const OracleReport& other);
};

// `verdicts` maps a lower-cased address to the client's verdict; an address
// without an entry was kept unchecked.
OracleReport judge(const std::vector<ListAddress>& list, const std::set<std::string>& vouched,
                   const std::map<std::string, Verdict>& verdicts);

// The session logs in short, one line per session: each RCPT's address, how
// it was answered and the reply code, for failure messages.
std::string describe_sessions(const std::vector<SessionLog>& sessions);

}  // namespace twk_test
