#include "desktop/components/error_alert.h"

#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "desktop/components/modal.h"
#include "desktop/state.h"
#include "ui/hooks.h"

namespace twk_desktop::components::error_alert {

using icons::Icon;
using icons::IconName;
using icons::IconProps;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

Node ErrorAlert() {
  auto state = twk_ui::use_context<state::AppState>();
  const auto error = state.error.get();
  if (!error) return twk_ui::empty();

  // The focus that leaves with the alert goes to the view.
  auto dismiss_error = [error_signal = state.error] {
    error_signal.set(std::nullopt);
    twk_ui::eval_script(focus::refocus_view_script());
  };
  auto on_alert_keydown = [dismiss_error](Event& e) {
    if (e.key == "Escape") dismiss_error();
  };
  // The alert takes the focus when it appears, unless a dialog holds it: the
  // dialog keeps its focus inside (the alert, under the dialog's backdrop, is
  // read out all the same and is there once the dialog closes).
  auto on_mounted = [settings = state.settings_panel_open, help = state.help_panel_open](twk_ui::MountedEvent& e) {
    if (!settings.peek() && !help.peek()) modal::focus_on_mount(e);
  };

  return h("div")
      .attr("role", "alert")
      .cls("error-alert")
      .attr("tabindex", "0")
      // Runs when the element is created only: a replaced message keeps the element.
      .onmounted(std::move(on_mounted))
      .onkeydown(std::move(on_alert_keydown))
      .child(twk_ui::component(Icon, IconProps{.name = IconName::Warning, .cls = std::string("error-alert__glyph")}))
      .child(h("span").cls("error-alert__msg").text(error->message))
      .child(h("button")
                 .cls("icon-btn")
                 .attr("aria-label", "Dismiss")
                 .onclick([dismiss_error](Event&) { dismiss_error(); })
                 .child(twk_ui::component(Icon, IconProps{.name = IconName::Close})));
}

}  // namespace twk_desktop::components::error_alert
