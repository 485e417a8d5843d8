#pragma once
// ResultsView: the outcome of the last check, its table and exports.
#include "ui/node_base.h"

namespace twk_desktop::components::views::results {

twk_ui::Node ResultsView();

}  // namespace twk_desktop::components::views::results
