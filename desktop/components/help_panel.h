#pragma once
// HelpPanel: the dialog that explains how the application works.
#include "ui/node.h"

namespace twk_desktop::components::help_panel {

twk_ui::Node HelpPanel();

}  // namespace twk_desktop::components::help_panel
