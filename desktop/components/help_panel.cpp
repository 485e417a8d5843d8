#include "desktop/components/help_panel.h"

namespace twk_desktop::components::help_panel {

// Placeholder until the component is built.
twk_ui::Node HelpPanel() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::help_panel
