/*
 * Runs the whole interface on one io_context. The host owns the window, and the Ui mounts the root
 * under a platform context holding GTK dialogs and the runtime executor. host.run() blocks until
 * the window closes. The sink is cleared before the Ui goes out of scope, so the host never
 * reaches a destroyed Ui.
 */
#include "desktop/host/launch.h"

#include <memory>

#include <boost/asio/io_context.hpp>

#include "desktop/host/native_file_dialogs.h"
#include "desktop/platform/platform.h"
#include "ui/ui.h"

namespace twk_desktop::host {

using platform::Platform;
using platform::PlatformRoot;
using platform::PlatformRootProps;

void launch_desktop(const LaunchConfig& config, twk_ui::Node (*root)()) {
  boost::asio::io_context interface_loop;
  DesktopHost host(interface_loop, config.window, config.host);
  {
    twk_ui::Ui ui(host.host(), interface_loop.get_executor(), config.blocking);
    host.set_sink(&ui);
    Platform services{.dialogs = std::make_shared<GtkFileDialogs>(host.window()), .runtime = config.runtime};
    ui.mount(PlatformRoot, PlatformRootProps{.platform = services, .root = root});
    host.run();
    host.set_sink(nullptr);
  }
  // Handlers of the cancelled tasks finish their unwinding here.
  interface_loop.poll();
}

}  // namespace twk_desktop::host
