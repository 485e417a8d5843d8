#include "tests/host_tool/stylesheet_probe.h"

#include <string>

#include "assets/stylesheet.h"
#include "desktop/stored_settings.h"
#include "desktop/window_description.h"

namespace twk_host_tool {

// Renders the embedded stylesheet and an empty app-root whose theme is dark only when stored
// settings exist and name a dark theme; otherwise it is light.
twk_ui::Node StylesheetProbe() {
  const auto* stored = twk_desktop::STORED_SETTINGS.get();
  const bool dark = stored != nullptr && twk_desktop::is_dark_theme(stored->theme);
  return twk_ui::fragment({
      twk_ui::h("style").text(std::string(twk_desktop::assets::stylesheet())),
      twk_ui::h("div").cls("app-root").attr("data-theme", dark ? "dark" : "light"),
  });
}

}  // namespace twk_host_tool
