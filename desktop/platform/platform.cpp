/*
 * Provides the Platform services as context, then renders the given root component beneath them.
 */
#include "desktop/platform/platform.h"

#include "ui/hooks.h"

namespace twk_desktop::platform {

twk_ui::Node PlatformRoot(const PlatformRootProps& props) {
  twk_ui::provide_context<Platform>(props.platform);
  return twk_ui::component(props.root);
}

}  // namespace twk_desktop::platform
