/*
 * Builds the switch as a stateless button whose class and aria-checked follow `checked`. A click
 * only reports the opposite value through onchange; the owner must re-render with the new value.
 */
#include "desktop/components/switch.h"

namespace twk_desktop::components::switch_ {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

Node Switch(const SwitchProps& p) {
  // Both values are captured by copy, so a click always asks for the opposite of this render's
  // state.
  auto on_switch_click = [onchange = p.onchange, checked = p.checked](Event&) { onchange(!checked); };
  return h("button")
      .cls(p.checked ? "switch switch--on" : "switch")
      .attr("type", "button")
      .attr("role", "switch")
      .attr("aria-checked", p.checked ? "true" : "false")
      .attr("aria-labelledby", p.label_id)
      .onclick(std::move(on_switch_click))
      .child(h("span").cls("switch__track").attr("aria-hidden", "true").child(h("span").cls("switch__thumb")));
}

}  // namespace twk_desktop::components::switch_
