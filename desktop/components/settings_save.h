#pragma once
// The one road by which the persisted settings reach the settings file: every
// writer of theme, worker_count or smtp_check writes its signal, then calls
// save_settings_from_state.
#include "desktop/state.h"

namespace twk_desktop::components::settings_panel {

// Reads the three signals now and starts a save of that record as an interface
// task; a failure is reported through `error`. Does not wait.
void save_settings_from_state(const state::AppState& state);

}  // namespace twk_desktop::components::settings_panel
