#pragma once
// What the launch hands to the interface besides the page: the platform's
// services, provided as context at the root of the tree, so any component finds
// them with twk_ui::use_context<twk_desktop::platform::Platform>().
#include <memory>

#include "core/runtime/asio.h"
#include "desktop/platform/file_dialogs.h"
#include "ui/node_base.h"

namespace twk_desktop::platform {

struct Platform {
  std::shared_ptr<FileDialogs> dialogs;
  twk_core::runtime::Executor runtime;  // the async runtime's workers (check runs)
  friend bool operator==(const Platform& a, const Platform& b) {
    return a.dialogs == b.dialogs && a.runtime == b.runtime;
  }
};

struct PlatformRootProps {
  Platform platform;
  twk_ui::Node (*root)() = nullptr;
  friend bool operator==(const PlatformRootProps&, const PlatformRootProps&) = default;
};

// Provides the Platform context, then renders `root` as its only child.
twk_ui::Node PlatformRoot(const PlatformRootProps& props);

}  // namespace twk_desktop::platform
