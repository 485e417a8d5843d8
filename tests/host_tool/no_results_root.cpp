/*
 * Builds the application's shell over a fresh state that is set to the results view with no run
 * result, using fake dependencies so nothing goes online. The dependencies and the state are each
 * made once in a hook, so they outlive re-renders. Both are put into context before the shell
 * component is built, and the resolver hook is started with the offline resolver factory.
 */
#include "tests/host_tool/no_results_root.h"

#include <memory>

#include "desktop/components/app.h"
#include "desktop/components/app_deps.h"
#include "desktop/resolver_hook.h"
#include "desktop/state.h"
#include "tests/support/ui_fixture.h"
#include "ui/tasks.h"

namespace twk_host_tool {

namespace {

namespace rt = twk_core::runtime;
using twk_core::resolver::MxLookup;
using twk_core::resolver::MxLookupError;
using twk_desktop::components::app::AppDeps;

class NoDns final : public twk_core::resolver::MxResolver {
 public:
  // Every MX lookup completes at once with LookupFailed, whatever the domain, so no query leaves
  // the process.
  rt::Task<MxLookup> lookup_mx(std::string) override { co_return MxLookup(MxLookupError::LookupFailed); }
};

AppDeps offline_deps() {
  AppDeps deps;
  deps.make_resolver = [] {
    return twk_core::resolver::ResolverContext(twk_core::resolver::SharedResolver(std::make_shared<NoDns>()));
  };
  deps.check_for_update = [] { return twk_desktop::UpdateCheckOutcome::none(); };
  // A default-constructed prober is handed out in place of a real one.
  deps.make_prober = [] { return twk_core::smtp::SharedProber(); };
  deps.url_opener = std::make_shared<twk_test::RecordingOpener>();
  return deps;
}

}  // namespace

twk_ui::Node NoResultsRoot() {
  const AppDeps& deps = twk_ui::provide_context<AppDeps>(twk_ui::use_hook(offline_deps));
  auto& state = twk_ui::use_hook([] {
    auto s = twk_desktop::state::AppState::create();
    s.view.set(twk_desktop::state::View::Results);
    return s;
  });
  twk_ui::provide_context<twk_desktop::state::AppState>(state);
  (void)twk_desktop::init_resolver_hook(state.error, deps.make_resolver);
  return twk_ui::component(twk_desktop::components::app::AppShell);
}

}  // namespace twk_host_tool
