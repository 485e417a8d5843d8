#pragma once
// App: the root component. Once per window it creates what lives as long as
// the window and what every component below finds by type: the interface
// state, the resolver context, the start-up update check and the batch
// coroutine. AppShell: the fixed frame of the window around the current view.
#include "desktop/components/app_deps.h"
#include "desktop/state.h"
#include "ui/node_base.h"
#include "ui/tasks.h"

namespace twk_desktop::components::app {

// The start-up update check's message: none is ever sent, and one that is
// would be dropped (the check's receiving end is closed at once).
struct StartupUpdateMsg {
  friend bool operator==(const StartupUpdateMsg&, const StartupUpdateMsg&) = default;
};

// The body of the start-up update check: runs `check` once on the blocking
// pool and stores a newer version in update_info. A failure, or a job that
// ends abnormally, shows nothing and never touches error.
twk_core::runtime::Task<void> check_update_on_start(state::AppState state, std::function<UpdateCheckOutcome()> check,
                                                    twk_core::runtime::Executor blocking_pool);

// Takes AppDeps from an ancestor when one provides it (tests), else the real
// ones, and provides them below; then the set-up and AppShell.
twk_ui::Node App();

// The stylesheet, then div.app-root[data-theme] with the titlebar, the banner
// stack, the current view and the two dialogs.
twk_ui::Node AppShell();

}  // namespace twk_desktop::components::app
