#pragma once
// The desktop program's start and end around the launch, shared by the
// product's main() and the test executable's window mode.
#include <chrono>

#include "desktop/host/desktop_host.h"
#include "desktop/settings.h"
#include "ui/node_base.h"

namespace twk_desktop::host {

// How long the end of the program waits for blocking jobs still running (a
// settings save started by the last change); longer work is not waited for.
inline constexpr std::chrono::seconds kExitGrace{2};

// The stored settings, or the defaults on any failure (which is not reported),
// an exception thrown by `load` included.
SettingsData load_settings_or_defaults(Result<SettingsData> (*load)() = &load_settings);

// Loads the settings, keeps them in STORED_SETTINGS, initialises libcurl,
// describes the window from the stored theme and launches `root` in it; when
// the window has closed, gives pending settings saves a short while and ends.
// Check runs still going are not waited for.
int run_desktop(twk_ui::Node (*root)(), DesktopHost::Options options = {});

}  // namespace twk_desktop::host
