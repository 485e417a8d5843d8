#include "desktop/components/views/preview/preview_view.h"

namespace twk_desktop::components::views::preview {

// Placeholder until the component is built.
twk_ui::Node PreviewView() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::views::preview
