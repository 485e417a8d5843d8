/*
 * Builds a labelled text field: a wrapper holding the label, a control box with the input, and an
 * optional caption. The search variant adds a leading icon. The error variant marks the input
 * invalid and points aria-describedby at the caption, whose id is the field id plus -caption.
 */
#include "desktop/components/input.h"

#include <optional>

#include "desktop/components/icons.h"

namespace twk_desktop::components::input {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// Default leaves the switch and gets the plain class, as would any other unlisted value.
const char* input_class(InputVariant variant) {
  switch (variant) {
    case InputVariant::Search: return "input input--search";
    case InputVariant::Error: return "input input--error";
    case InputVariant::Default: break;
  }
  return "input";
}

}  // namespace

Node Input(const InputProps& p) {
  const bool error = p.variant == InputVariant::Error;
  const std::string caption_id = p.id + "-caption";

  Node control = h("div").cls("input-field__control");
  if (p.variant == InputVariant::Search) {
    control.child(twk_ui::component(icons::Icon, icons::IconProps{.name = icons::IconName::Search,
                                                                  .size = 14,
                                                                  .cls = std::string("input__search-icon")}));
  }
  // The handler is copied into the lambda, so the props need not outlive the node.
  control.child(h("input")
                    .attr("id", p.id)
                    .cls(input_class(p.variant))
                    .value(p.value)
                    .attr("placeholder", p.placeholder)
                    .attr("aria-invalid", error ? "true" : "false")
                    .attr("aria-describedby", error ? std::optional<std::string>(caption_id) : std::nullopt)
                    .oninput([oninput = p.oninput](Event& e) { oninput(e); }));

  Node field = h("div").cls("input-field");
  field.child(h("label")
                  .cls(p.hide_label ? "input-field__label sr-only" : "input-field__label")
                  .attr("for", p.id)
                  .text(p.label));
  field.child(std::move(control));
  // The caption appears only when there is error text; the invalid mark and aria-describedby
  // depend on the variant alone.
  if (error && !p.error_text.empty()) {
    field.child(h("p").id(caption_id).cls("input-field__caption").text(p.error_text));
  }
  return field;
}

}  // namespace twk_desktop::components::input
