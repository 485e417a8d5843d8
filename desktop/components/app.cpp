#include "desktop/components/app.h"

#include <string>
#include <string_view>
#include <utility>

#include "assets/stylesheet.h"
#include "desktop/components/batch_driver.h"
#include "desktop/components/error_alert.h"
#include "desktop/components/help_panel.h"
#include "desktop/components/settings_panel.h"
#include "desktop/components/titlebar.h"
#include "desktop/components/update_banner.h"
#include "desktop/components/view_router.h"
#include "desktop/platform/platform.h"
#include "desktop/resolver_hook.h"

namespace twk_desktop::components::app {

namespace rt = twk_core::runtime;
using batch_driver::BatchDeps;
using batch_driver::BatchMsg;
using state::AppState;
using twk_core::resolver::ResolverContext;
using twk_ui::h;
using twk_ui::Node;

namespace {

// Opens the check's channel, closes its receiving end at once and starts the
// check as the coroutine's task; the handle is provided like any coroutine's.
void init_update_check(const AppState& state, const AppDeps& deps) {
  twk_ui::use_coroutine<StartupUpdateMsg>([state, check = deps.check_for_update, pool = twk_ui::blocking_executor()](
                                              rt::UnboundedReceiver<StartupUpdateMsg> messages) {
    messages.close();
    return check_update_on_start(state, check, pool);
  });
}

// Starts batch_driver with the receiving end; the handle is provided as context,
// so the queue's start button finds it by the message type.
void init_batch_coroutine(const AppState& state, const ResolverContext& resolver, twk_ui::Signal<bool> batch_stop,
                          const AppDeps& deps) {
  const auto platform = twk_ui::use_context<twk_desktop::platform::Platform>();
  twk_ui::use_coroutine<BatchMsg>(
      [state, resolver, batch_stop,
       batch_deps = BatchDeps::real(twk_ui::blocking_executor(), platform.runtime, deps.make_prober)](
          rt::UnboundedReceiver<BatchMsg> messages) {
        return batch_driver::batch_driver(std::move(messages), resolver, state, batch_stop, batch_deps);
      });
}

}  // namespace

rt::Task<void> check_update_on_start(AppState state, std::function<UpdateCheckOutcome()> check,
                                     rt::Executor blocking_pool) {
  // The job turns a check that throws into "ended abnormally", like a failure.
  rt::JobResult<UpdateCheckOutcome> outcome = co_await rt::spawn_blocking(std::move(blocking_pool), std::move(check));
  if (!outcome || outcome->kind != UpdateCheckOutcome::Kind::Found || !outcome->info) co_return;
  state.update_info.set(std::move(outcome->info));
}

Node App() {
  // The dependencies: the ancestor's (tests) or the real ones, kept for the window.
  const AppDeps& deps = twk_ui::provide_context<AppDeps>(twk_ui::use_hook([] {
    if (auto given = twk_ui::try_use_context<AppDeps>()) return *std::move(given);
    return AppDeps::real();
  }));

  // The shared state, created once and provided to every component below.
  twk_ui::provide_context<AppState>(twk_ui::use_hook([] { return AppState::create(); }));
  const AppState state = twk_ui::use_context<AppState>();
  // The resolver, built once and provided; a creation failure shows from the
  // first frame. The context is read back below.
  (void)init_resolver_hook(state.error, deps.make_resolver);
  // The start-up update check.
  init_update_check(state, deps);
  // The batch driver's stop flag. Nothing ever sets it: a batch, once
  // started, runs to the end of the queue.
  const twk_ui::Signal<bool> batch_stop = twk_ui::use_signal(false);
  // The batch coroutine, with a copy of the resolver context.
  const ResolverContext resolver = twk_ui::use_context<ResolverContext>();
  init_batch_coroutine(state, resolver, batch_stop, deps);
  return twk_ui::component(AppShell);
}

Node AppShell() {
  const AppState state = twk_ui::use_context<AppState>();
  const state::Theme theme = state.theme.get();
  return twk_ui::fragment({
      h("style").text(std::string(assets::stylesheet())),
      h("div")
          .cls("app-root")
          .attr("data-theme", state::theme_text(theme))
          .child(twk_ui::component(Titlebar))
          .child(h("div")
                     .cls("banner-stack")
                     .child(twk_ui::component(update_banner::UpdateBanner))
                     .child(twk_ui::component(error_alert::ErrorAlert)))
          .child(twk_ui::component(ViewRouter))
          .child(twk_ui::component(settings_panel::SettingsPanel))
          .child(twk_ui::component(help_panel::HelpPanel)),
  });
}

}  // namespace twk_desktop::components::app
