#include "desktop/components/views/processing/processing_view.h"

namespace twk_desktop::components::views::processing {

// Placeholder until the component is built.
twk_ui::Node ProcessingView() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::views::processing
