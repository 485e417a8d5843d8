#pragma once
// The records in which a check run states its results, and the reason texts
// that views and exports show exactly as they are. They belong to the engine
// (namespace engine) but sit in a library of their own, on twk_util alone, so
// that the address check, the mailbox probe, the exports and the views can
// state or read results without depending on the engine.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/text_list.h"

namespace twk_core::engine {

// Reason texts, compared byte for byte by later steps.
namespace reason {
inline constexpr std::string_view kInvalidFormat = "Hard bounce - Invalid format";
inline constexpr std::string_view kNoMxRecords = "Hard bounce - No MX records";
inline constexpr std::string_view kDomainDoesNotExist = "Hard bounce - Domain doesn't exist";
inline constexpr std::string_view kDnsLookupFailed = "Not checked - DNS lookup failed";
inline constexpr std::string_view kMailboxDoesNotExist = "Hard bounce - Mailbox doesn't exist";
inline constexpr std::string_view kMailboxDisabled = "Hard bounce - Mailbox disabled";
inline constexpr std::string_view kMailboxFull = "Soft bounce - Mailbox full";
}  // namespace reason

struct EmailResult {
  std::string email;
  std::string reason;
  bool valid = true;

  friend bool operator==(const EmailResult&, const EmailResult&) = default;
};

struct IndexedResult {
  std::size_t index = 0;
  EmailResult result;

  friend bool operator==(const IndexedResult&, const IndexedResult&) = default;
};

struct MailboxStats {
  std::uint64_t confirmed = 0;
  std::uint64_t catch_all = 0;
  std::uint64_t rejected = 0;
  std::uint64_t inconclusive = 0;
  std::uint64_t skipped = 0;
  bool port25_blocked = false;

  friend bool operator==(const MailboxStats&, const MailboxStats&) = default;
};

struct RunOutcome {
  util::TextList valid;
  std::vector<EmailResult> invalid;
  std::optional<MailboxStats> mailbox;
  std::uint64_t total = 0;
  std::uint64_t dns_failed = 0;

  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

enum class MailboxStatus : std::uint8_t {
  Accepted = 0,
  CatchAll = 1,
  NoSuchMailbox = 2,
  Disabled = 3,
  MailboxFull = 4,
  Inconclusive = 5,
  TempFailure = 6,
  NoMailHost = 7,
  Skipped = 8,
  NotProbed = 255,
};

// True for NoSuchMailbox, Disabled and MailboxFull.
constexpr bool marks_invalid(MailboxStatus s) {
  return s == MailboxStatus::NoSuchMailbox || s == MailboxStatus::Disabled ||
         s == MailboxStatus::MailboxFull;
}

// The reason that replaces an address's reason for statuses 2 to 4; empty otherwise.
constexpr std::string_view mailbox_status_label(MailboxStatus s) {
  switch (s) {
    case MailboxStatus::NoSuchMailbox:
      return reason::kMailboxDoesNotExist;
    case MailboxStatus::Disabled:
      return reason::kMailboxDisabled;
    case MailboxStatus::MailboxFull:
      return reason::kMailboxFull;
    case MailboxStatus::Accepted:
    case MailboxStatus::CatchAll:
    case MailboxStatus::Inconclusive:
    case MailboxStatus::TempFailure:
    case MailboxStatus::NoMailHost:
    case MailboxStatus::Skipped:
    case MailboxStatus::NotProbed:
      break;
  }
  return {};
}

// Adds one address's status to the tallies; NotProbed counts nowhere.
void count_status(MailboxStats& stats, MailboxStatus status);

}  // namespace twk_core::engine
