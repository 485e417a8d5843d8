#pragma once
// HelpPanel: the dialog that explains how the application works, with a link
// to the product site. Open while help_panel_open is true.
#include "ui/node_base.h"

namespace twk_desktop::components::help_panel {

twk_ui::Node HelpPanel();

}  // namespace twk_desktop::components::help_panel
