#pragma once
// The panels beside the views on one page: title-bar-like buttons that open the
// help and settings dialogs, the update banner and the error alert, over a
// fresh AppState and fake dependencies (no network, no browser), for browser
// tests of the dialogs' keyboard handling and accessibility.
//
// Environment: TWK_PANELS_UPDATE=<version> makes the update check find that
// version (and the banner show it from the start); otherwise it finds none.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node PanelsPage();

}  // namespace twk_host_tool
