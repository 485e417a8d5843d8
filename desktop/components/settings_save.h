#pragma once
// The one road by which the persisted settings reach the settings file: every
// writer of theme, worker_count or smtp_check writes its signal, then calls
// save_settings_from_state.
#include <functional>
#include <optional>

#include "core/error/app_error.h"
#include "core/runtime/spawn_blocking.h"
#include "desktop/settings.h"
#include "desktop/state.h"
#include "ui/signal.h"

namespace twk_desktop::components::settings_panel {

// Told once how a save ended: true when the record was written (or a later
// change's record already stood on disk), false when it failed or its job
// ended abnormally (the error signal then says why).
using SaveDone = std::function<void(bool saved)>;

// One save of a record on the blocking pool, as save_settings_job gives it.
using SaveJobTask = twk_core::runtime::Task<twk_core::runtime::JobResult<Result<void>>>;

// Reads the three signals now and starts a save of that record as an interface
// task; a failure is reported through `error`. Does not wait.
void save_settings_from_state(const state::AppState& state);
// The same, and `on_done` hears how this save ended.
void save_settings_from_state(const state::AppState& state, SaveDone on_done);

// Awaits one save job (made when the change was made, so that saves take
// their turn in the order of the changes). Saved: nothing more. Failed:
// `error` := the save's own error. Ended abnormally: `error` := "settings save
// failed" (System). Then `on_done`, when given.
twk_core::runtime::Task<void> save_settings_task(SaveJobTask job,
                                                 twk_ui::Signal<std::optional<twk_core::error::AppError>> error,
                                                 SaveDone on_done);

}  // namespace twk_desktop::components::settings_panel
