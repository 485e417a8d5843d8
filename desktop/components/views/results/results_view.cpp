#include "desktop/components/views/results/results_view.h"

namespace twk_desktop::components::views::results {

// Placeholder until the component is built.
twk_ui::Node ResultsView() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::views::results
