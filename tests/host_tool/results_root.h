#pragma once
// The results view over a generated outcome, for browser tests of the table:
// TWK_RESULTS_ROWS addresses (100,000 when unset), the first half invalid,
// in the application's stylesheet (TWK_RESULTS_THEME=dark for the dark theme).
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node ResultsRoot();

}  // namespace twk_host_tool
