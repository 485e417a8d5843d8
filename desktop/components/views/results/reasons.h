#pragma once
// Why addresses bounced: the invalid records counted by reason, each reason's
// share of the invalid addresses, the rows of the "Why addresses bounced"
// section, and the two notes on what a check could not do.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "ui/node_base.h"

namespace twk_desktop::components::views::results {

struct ReasonCount {
  std::string reason;  // exactly as the engine wrote it
  std::uint64_t count = 0;
  friend bool operator==(const ReasonCount&, const ReasonCount&) = default;
};

struct ReasonLine {
  std::string reason;
  std::uint64_t count = 0;
  double pct = 0;  // share of the invalid addresses in percent, one decimal
  friend bool operator==(const ReasonLine&, const ReasonLine&) = default;
};

struct SmtpNote {
  std::string text;
  bool is_warning = false;
  friend bool operator==(const SmtpNote&, const SmtpNote&) = default;
};

// Counts by exact reason text over one or more lists of invalid records;
// ordered by count descending, then by the text's bytes ascending.
std::vector<ReasonCount> group_reasons(std::span<const twk_core::engine::EmailResult> invalid);
std::vector<ReasonCount> group_reasons(
    std::span<const std::span<const twk_core::engine::EmailResult>> invalid_lists);

// The shares of `total` invalid records, rounded to one decimal (halves away
// from zero); 0 when total is 0.
std::vector<ReasonLine> reason_lines(const std::vector<ReasonCount>& counts, std::uint64_t total);

// The reason without a leading "Hard bounce - " or "Soft bounce - ".
std::string_view reason_label(std::string_view reason);

// "<1%" for a small non-zero share, else the share rounded to a whole number
// (ties to even) followed by "%".
std::string reason_pct_text(const ReasonLine& line);

// One row element per line, for the section's definition list.
std::vector<twk_ui::Node> reason_rows(const std::vector<ReasonLine>& lines);

// The "Why addresses bounced" section. Without bounces it says so, and, when
// some kept addresses went unchecked (`dns_failed`), how many instead of
// claiming that every address passed.
twk_ui::Node reasons_list(const std::vector<ReasonLine>& lines, std::uint64_t dns_failed);

// The warning about kept addresses whose domain lookup failed; none for 0.
std::optional<SmtpNote> dns_failure_note(std::uint64_t dns_failed);

// The mailbox check's counts, or the warning that port 25 is blocked; none
// when the check was off or counted nothing.
std::optional<SmtpNote> smtp_note(const std::optional<twk_core::engine::MailboxStats>& stats);

}  // namespace twk_desktop::components::views::results
