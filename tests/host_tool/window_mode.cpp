// The real window, as the product builds it, showing the test interface.
#include <boost/asio/io_context.hpp>

#include "desktop/host/desktop_host.h"
#include "tests/host_tool/modes.h"
#include "tests/host_tool/probe_app.h"

namespace twk_host_tool {

int run_window(bool automation) {
  boost::asio::io_context ui;
  twk_desktop::host::WindowConfig config;
  twk_desktop::host::DesktopHost host(ui, config, {automation});
  ProbeApp app(host.host());
  host.set_sink(&app);
  app.start();
  host.run();
  return 0;
}

}  // namespace twk_host_tool
