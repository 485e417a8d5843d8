/*
 * Chooses the single view component to render from the app state's view signal. It mounts Preview,
 * Processing or Results by name and IdleView in every other case.
 */
#include "desktop/components/view_router.h"

#include "desktop/components/views/idle/idle_view.h"
#include "desktop/components/views/preview/preview_view.h"
#include "desktop/components/views/processing/processing_view.h"
#include "desktop/components/views/results/results_view.h"
#include "desktop/state.h"
#include "ui/hooks.h"

namespace twk_desktop::components::app {

using state::View;

twk_ui::Node ViewRouter() {
  const auto state = twk_ui::use_context<state::AppState>();
  switch (state.view.get()) {
    case View::Preview:
      return twk_ui::component(views::preview::PreviewView);
    case View::Processing:
      return twk_ui::component(views::processing::ProcessingView);
    case View::Results:
      return twk_ui::component(views::results::ResultsView);
    case View::Idle:
      // Idle falls through to the shared return below.
      break;
  }
  // Idle, and any value outside the four views.
  return twk_ui::component(views::idle::IdleView);
}

}  // namespace twk_desktop::components::app
