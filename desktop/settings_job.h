#pragma once
// The settings save as a job of the blocking pool (defined with the save in
// desktop/settings.cpp); apart from desktop/settings.h, whose record the
// interface state holds, because it brings in the async toolkit.
#include "core/runtime/spawn_blocking.h"
#include "desktop/settings.h"

namespace twk_desktop {

// save_settings on the blocking pool. Saves take their place in call order:
// when jobs overlap, the record of the latest call is what stays on disk.
twk_core::runtime::Task<twk_core::runtime::JobResult<Result<void>>> save_settings_job(
    twk_core::runtime::Executor pool, SettingsData data);

}  // namespace twk_desktop
