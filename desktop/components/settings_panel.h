#pragma once
// SettingsPanel: the settings dialog; every change is saved at once.
#include "ui/node.h"

namespace twk_desktop::components::settings_panel {

twk_ui::Node SettingsPanel();

}  // namespace twk_desktop::components::settings_panel
