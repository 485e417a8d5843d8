#pragma once
// The desktop launch: the window, the page and the interface framework on the
// main thread until the window closes.
#include "core/runtime/asio.h"
#include "desktop/host/desktop_host.h"
#include "desktop/host/web_window.h"
#include "ui/node_base.h"

namespace twk_desktop::host {

struct LaunchConfig {
  WindowDescription window;
  twk_core::runtime::Executor runtime;   // check runs and other async work
  twk_core::runtime::Executor blocking;  // the blocking pool of interface tasks
  DesktopHost::Options host;             // tests only: automation
};

// Builds the window, mounts `root` below the platform context and runs the
// main loop until the window closes; then unmounts the tree (its tasks are
// cancelled) and returns.
void launch_desktop(const LaunchConfig& config, twk_ui::Node (*root)());

}  // namespace twk_desktop::host
