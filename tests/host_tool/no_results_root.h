#pragma once
// The application's shell (title bar, banners, the view, the dialogs) over a
// fresh state that shows the results view without any outcome: the layout a
// run that checked no address gets, which no file reaches through the
// preview (an empty column stops there). Settings come from HOME; nothing
// reaches the network: lookups fail at once and no update is found.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node NoResultsRoot();

}  // namespace twk_host_tool
