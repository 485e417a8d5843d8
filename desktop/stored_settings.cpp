/*
 * Defines the one process-wide cell holding the loaded settings.
 */
#include "desktop/stored_settings.h"

namespace twk_desktop {

OnceCell<SettingsData> STORED_SETTINGS;

}  // namespace twk_desktop
