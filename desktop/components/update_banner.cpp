#include "desktop/components/update_banner.h"

namespace twk_desktop::components::update_banner {

// Placeholder until the component is built.
twk_ui::Node UpdateBanner() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::update_banner
