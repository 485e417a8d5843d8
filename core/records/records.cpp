/*
 * Sorts one address's mailbox status into a MailboxStats tally; several statuses share one tally,
 * so the tallies alone cannot tell them apart.
 */
#include "core/records/records.h"

namespace twk_core::engine {

void count_status(MailboxStats& stats, MailboxStatus status) {
  switch (status) {
    case MailboxStatus::Accepted: ++stats.confirmed; break;
    case MailboxStatus::CatchAll: ++stats.catch_all; break;
    case MailboxStatus::NoSuchMailbox:
    case MailboxStatus::Disabled:
    case MailboxStatus::MailboxFull: ++stats.rejected; break;
    case MailboxStatus::Inconclusive:
    case MailboxStatus::TempFailure:
    // A temporary failure or a missing mail host counts as inconclusive, never as rejected.
    case MailboxStatus::NoMailHost: ++stats.inconclusive; break;
    case MailboxStatus::Skipped: ++stats.skipped; break;
    case MailboxStatus::NotProbed: break;
  }
}

}  // namespace twk_core::engine
