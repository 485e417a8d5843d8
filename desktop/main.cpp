// Tarnwick's process entry: builds the window from the window description and
// runs the interface until the window closes. Reads no command line.
#include <boost/asio/io_context.hpp>

#include "desktop/host/desktop_host.h"

int main() {
  boost::asio::io_context ui;
  twk_desktop::host::WindowConfig config;
  twk_desktop::host::DesktopHost host(ui, config, {});
  host.run();
  return 0;
}
