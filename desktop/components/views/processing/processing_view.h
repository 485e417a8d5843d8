#pragma once
// ProcessingView: the screen shown while addresses are checked: the count, the
// percentage, the bar with its counter, the moving list of addresses, a note
// on what the check sends, and Cancel (or "Start over" after a failure). It
// owns the single-file check (run_validation).
#include <cstdint>

#include "ui/node_base.h"

namespace twk_desktop::components::views::processing {

// done / total in percent, at most 100, rounded half away from zero; 0 for total 0.
std::uint32_t progress_percent(std::uint64_t done, std::uint64_t total);

twk_ui::Node ProcessingView();

}  // namespace twk_desktop::components::views::processing
