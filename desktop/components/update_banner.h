#pragma once
// UpdateBanner: announces a newer version with its download.
#include "ui/node.h"

namespace twk_desktop::components::update_banner {

twk_ui::Node UpdateBanner();

}  // namespace twk_desktop::components::update_banner
