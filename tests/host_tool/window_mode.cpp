// The real window, started as the product starts it (settings, window
// description, launch), showing the test interface or the stylesheet probe.
#include "desktop/host/entry.h"
#include "tests/host_tool/modes.h"
#include "tests/host_tool/stylesheet_probe.h"
#include "tests/host_tool/test_app.h"

namespace twk_host_tool {

int run_window(bool automation, bool stylesheet_probe) {
  return twk_desktop::host::run_desktop(stylesheet_probe ? StylesheetProbe : TestApp, {automation});
}

}  // namespace twk_host_tool
