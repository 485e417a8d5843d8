#pragma once
// Start over: clears the single-file flow and returns to the idle view. The
// queue, the error and the export flags stay.
#include "desktop/state.h"

namespace twk_desktop::components::views::shared {

void start_over(const state::AppState& state);

}  // namespace twk_desktop::components::views::shared
