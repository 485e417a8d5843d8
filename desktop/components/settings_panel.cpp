#include "desktop/components/settings_panel.h"

namespace twk_desktop::components::settings_panel {

// Placeholder until the component is built.
twk_ui::Node SettingsPanel() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::settings_panel
