#pragma once
// How sure the preview is about the chosen column, and the two lines at the
// top of the view that say so.
#include <cstdint>
#include <optional>
#include <string>

#include "core/fileparser/analysis.h"

namespace twk_desktop::components::views::preview {

struct ColumnPick {
  enum class Kind : std::uint8_t {
    Found = 0,       // the recommended column, scored 90 or more
    Confirm = 1,     // the recommended column, scored under 90
    Manual = 2,      // another candidate
    Unscored = 3,    // a column without a candidate: name "Col {n}"
    NoneChosen = 4,  // nothing chosen
  };
  Kind kind = Kind::NoneChosen;
  std::string name;
  std::int32_t score = 0;
  friend bool operator==(const ColumnPick&, const ColumnPick&) = default;
};

ColumnPick column_pick_state(const twk_core::fileparser::FileAnalysis& analysis,
                             std::optional<std::int32_t> chosen);

std::string column_heading(const ColumnPick& pick);
std::string column_subtext(const ColumnPick& pick);

// "Col {index + 1}", the addition saturating and never below 1.
std::string column_number_label(std::int32_t index);

}  // namespace twk_desktop::components::views::preview
