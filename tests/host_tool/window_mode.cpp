// The real window, started as the product starts it (settings, window
// description, launch), showing one of the test executable's roots.
#include "desktop/host/entry.h"
#include "tests/host_tool/modes.h"

namespace twk_host_tool {

int run_window(RootFn root, bool automation) { return twk_desktop::host::run_desktop(root, {automation}); }

}  // namespace twk_host_tool
