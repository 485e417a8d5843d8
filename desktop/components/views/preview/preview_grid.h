#pragma once
// The preview grid (the first rows, one clickable header button per column,
// clickable cells) and the "Also possible:" chips. Every click chooses a
// column by writing selected_column.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fileparser/analysis.h"
#include "ui/node_base.h"
#include "ui/signal.h"

namespace twk_desktop::components::views::preview {

inline constexpr std::size_t kMaxBodyRows = 10;
inline constexpr std::size_t kMaxChips = 4;
inline constexpr std::int32_t kChipScore = 50;

using SelectedColumn = twk_ui::Signal<std::optional<std::int32_t>>;

// The larger of the number of candidates and the longest preview row, at
// most the widest sheet a spreadsheet program writes (16,384 columns).
std::size_t preview_column_count(const twk_core::fileparser::FileAnalysis& analysis);

// One label per column: the candidate's non-empty name while the header flag is
// on, else "Col {n}".
std::vector<std::string> column_labels(const twk_core::fileparser::FileAnalysis& analysis, std::size_t count,
                                       bool effective_header);

struct CandidateChip {
  std::string name;
  std::int32_t index = 0;
  std::int32_t score = 0;
  friend bool operator==(const CandidateChip&, const CandidateChip&) = default;
};

// Candidates scoring 50 or more other than the chosen column, highest score
// first (equal scores keep column order), at most four.
std::vector<CandidateChip> alternative_columns(const twk_core::fileparser::FileAnalysis& analysis,
                                               std::optional<std::int32_t> chosen);

// "Unlikely" under 50, "Likely" to 89, "Very likely" from 90.
std::string likelihood_label(std::int32_t score);

// The header row's cells.
std::vector<twk_ui::Node> preview_header_cells(const std::vector<std::string>& labels,
                                               std::optional<std::int32_t> chosen, SelectedColumn selected_column);
// One row per preview row (at most 10), each with `count` cells.
std::vector<twk_ui::Node> preview_body_rows(const std::vector<twk_core::fileparser::Row>& rows, std::size_t count,
                                            std::optional<std::int32_t> chosen, SelectedColumn selected_column);
// The chips block, or nothing when there are no chips.
twk_ui::Node candidate_chips(const std::vector<CandidateChip>& chips, SelectedColumn selected_column);

}  // namespace twk_desktop::components::views::preview
