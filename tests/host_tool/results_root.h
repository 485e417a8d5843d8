#pragma once
// The results view over a generated outcome, for browser tests of the table:
// TWK_RESULTS_ROWS addresses (100,000 when unset), every other one invalid.
#include "ui/node.h"

namespace twk_host_tool {

twk_ui::Node ResultsRoot();

}  // namespace twk_host_tool
