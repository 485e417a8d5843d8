#include "desktop/components/settings_save.h"

namespace twk_desktop::components::settings_panel {

// Placeholder until the save is built.
void save_settings_from_state(const state::AppState&) {}

}  // namespace twk_desktop::components::settings_panel
