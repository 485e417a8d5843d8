// The real window, started as the product starts it (settings, window
// description, launch), showing the test interface.
#include "desktop/host/entry.h"
#include "tests/host_tool/modes.h"
#include "tests/host_tool/test_app.h"

namespace twk_host_tool {

int run_window(bool automation) { return twk_desktop::host::run_desktop(TestApp, {automation}); }

}  // namespace twk_host_tool
