#pragma once
// The one road by which the persisted settings reach the settings file: every
// writer of theme, worker_count or smtp_check writes its signal, then calls
// save_settings_from_state. The task that awaits a save is in
// settings_save_task.h, apart because it brings in the async toolkit.
#include <functional>

#include "desktop/state.h"

namespace twk_desktop::components::settings_panel {

// Told once how a save ended: true when the record was written (or a later
// change's record already stood on disk), false when it failed or its job
// ended abnormally (the error signal then says why).
using SaveDone = std::function<void(bool saved)>;

// Reads the three signals now and starts a save of that record as an interface
// task; a failure is reported through `error`. Does not wait.
void save_settings_from_state(const state::AppState& state);
// The same, and `on_done` hears how this save ended.
void save_settings_from_state(const state::AppState& state, SaveDone on_done);

}  // namespace twk_desktop::components::settings_panel
