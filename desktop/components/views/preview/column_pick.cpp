/*
 * Classifies the user's chosen column against a file analysis, then turns that classification into
 * the preview's heading and subtext. column_pick_state picks the kind: nothing chosen; a column
 * missing from the scored columns (Unscored); the recommended column (Found at or above
 * kEmailColumnScore, otherwise Confirm); or any other scored column (Manual). column_heading and
 * column_subtext switch on that kind.
 */
#include "desktop/components/views/preview/column_pick.h"

#include <algorithm>
#include <limits>

#include "desktop/run_choices.h"

namespace twk_desktop::components::views::preview {

using Kind = ColumnPick::Kind;

// The label is one-based, computed in 64 bits so that INT32_MAX + 1 cannot overflow, then clamped
// to 1..INT32_MAX. Index 4 gives "Col 5", and index -3 gives "Col 1".
std::string column_number_label(std::int32_t index) {
  const std::int64_t n = std::clamp<std::int64_t>(static_cast<std::int64_t>(index) + 1, 1,
                                                  std::numeric_limits<std::int32_t>::max());
  return "Col " + std::to_string(n);
}

ColumnPick column_pick_state(const twk_core::fileparser::FileAnalysis& analysis,
                             std::optional<std::int32_t> chosen) {
  if (!chosen) return {};
  const auto& columns = analysis.columns;
  const auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.index == *chosen; });
  // With no matching column there is no name or score, so the number label and 0 are used.
  if (it == columns.end()) return {Kind::Unscored, column_number_label(*chosen), 0};
  const std::optional<std::int32_t> recommended = recommended_column(analysis);
  if (recommended && *recommended == *chosen) {
    return {it->score >= twk_core::fileparser::kEmailColumnScore ? Kind::Found : Kind::Confirm, it->name, it->score};
  }
  return {Kind::Manual, it->name, it->score};
}

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

std::string column_heading(const ColumnPick& pick) {
  switch (pick.kind) {
    case Kind::Found: return "Found your email column";
    case Kind::Confirm: return "Is this your email column?";
    case Kind::Manual:
    case Kind::Unscored: return "Using column " + quoted(pick.name);
    // NoneChosen leaves the switch and falls to the prompt below.
    case Kind::NoneChosen: break;
  }
  return "Which column has the email addresses?";
}

std::string column_subtext(const ColumnPick& pick) {
  switch (pick.kind) {
    case Kind::Found:
    case Kind::Confirm:
      return std::to_string(pick.score) + "% of sampled values in " + quoted(pick.name) +
             " look like email addresses.";
    case Kind::Manual: return std::to_string(pick.score) + "% of sampled values look like email addresses.";
    // Unscored has no score to quote, so the text asks the user to check the column instead.
    case Kind::Unscored:
      return "These values don't look like email addresses. Check the column before you run it.";
    case Kind::NoneChosen: break;
  }
  return "Click a column below to choose it.";
}

}  // namespace twk_desktop::components::views::preview
