// The real window, launched as the product launches it, showing the test interface.
#include "core/runtime/runtime.h"
#include "desktop/host/launch.h"
#include "tests/host_tool/modes.h"
#include "tests/host_tool/test_app.h"

namespace twk_host_tool {

int run_window(bool automation) {
  twk_core::runtime::Runtime runtime(2);
  twk_core::runtime::BlockingPool blocking(2);
  twk_desktop::host::LaunchConfig config;
  config.runtime = runtime.executor();
  config.blocking = blocking.executor();
  config.host.automation = automation;
  twk_desktop::host::launch_desktop(config, TestApp);
  return 0;
}

}  // namespace twk_host_tool
