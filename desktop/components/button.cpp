/*
 * Renders a push button whose class joins the variant and size classes, sets disabled both as an
 * attribute and as aria-disabled, and adds aria-haspopup only for a button that opens a dialog.
 */
#include "desktop/components/button.h"

namespace twk_desktop::components::button {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

// Primary, and any value outside the three named ones, fall through to the primary class.
const char* variant_class(ButtonVariant variant) {
  switch (variant) {
    case ButtonVariant::Ghost: return "btn btn--ghost";
    case ButtonVariant::Danger: return "btn btn--danger";
    case ButtonVariant::Primary: break;
  }
  return "btn btn--primary";
}

// Every size except Lg gives btn--md.
const char* size_class(ButtonSize size) { return size == ButtonSize::Lg ? "btn--lg" : "btn--md"; }

Node Button(const ButtonProps& p) {
  // forward_click: the event goes on unchanged; a disabled button gets no clicks from the page.
  auto forward_click = [onclick = p.onclick](Event& e) { onclick(e); };
  // An aria-haspopup of nullopt leaves the attribute out.
  return h("button")
      .cls(std::string(variant_class(p.variant)) + " " + size_class(p.size))
      .attr("id", p.id)
      .flag("disabled", p.disabled)
      .attr("aria-disabled", p.disabled ? "true" : "false")
      .attr("aria-haspopup", p.opens_dialog ? std::optional<std::string>("dialog") : std::nullopt)
      .onclick(std::move(forward_click))
      .child(p.children);
}


}  // namespace twk_desktop::components::button
