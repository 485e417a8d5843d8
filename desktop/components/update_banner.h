#pragma once
// UpdateBanner: announces a newer version with its download, until the user
// says "Not now" (for the rest of the run).
#include "ui/node_base.h"

namespace twk_desktop::components::update_banner {

twk_ui::Node UpdateBanner();

}  // namespace twk_desktop::components::update_banner
