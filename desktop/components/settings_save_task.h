#pragma once
// The interface task that awaits one settings save (defined in
// settings_save.cpp): apart from settings_save.h, which the writers of a
// setting include, because it brings in the async toolkit.
#include <optional>

#include "core/error/app_error.h"
#include "core/runtime/spawn_blocking.h"
#include "desktop/components/settings_save.h"
#include "desktop/settings.h"
#include "ui/signal.h"

namespace twk_desktop::components::settings_panel {

// One save of a record on the blocking pool, as save_settings_job gives it.
using SaveJobTask = twk_core::runtime::Task<twk_core::runtime::JobResult<Result<void>>>;

// Awaits one save job (made when the change was made, so that saves take
// their turn in the order of the changes). Saved: nothing more. Failed:
// `error` := the save's own error. Ended abnormally: `error` := "settings save
// failed" (System). Then `on_done`, when given.
twk_core::runtime::Task<void> save_settings_task(SaveJobTask job,
                                                 twk_ui::Signal<std::optional<twk_core::error::AppError>> error,
                                                 SaveDone on_done);

}  // namespace twk_desktop::components::settings_panel
