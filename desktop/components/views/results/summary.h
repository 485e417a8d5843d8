#pragma once
// The outcome box at the head of the results: the deliverable share as a big
// percent with its caption, the split bar, the legend of counts and the notes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/components/views/results/reasons.h"
#include "ui/node_base.h"

namespace twk_desktop::components::views::results {

// part x 100 (saturating) / whole with integer division, at most 100; never
// rounded up (199 of 200 is 99). 0 when whole is 0.
std::uint32_t share_percent(std::uint64_t part, std::uint64_t whole);

// The outcome box. `duplicates` is given for one file only; a third legend
// item shows when it is above 0.
twk_ui::Node summary_block(std::uint32_t percent, const std::string& caption, std::uint64_t valid,
                           std::uint64_t invalid, std::optional<std::uint64_t> duplicates,
                           const std::vector<SmtpNote>& notes);

// One note as its paragraph.
twk_ui::Node draw_note(const SmtpNote& note);

}  // namespace twk_desktop::components::views::results
