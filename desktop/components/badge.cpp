/*
 * Builds two stateless elements. Badge is a span whose class comes from its kind. Chip is a button
 * whose class and aria-pressed follow the selected flag the caller passes, and whose clicks go
 * straight to the caller's handler.
 */
#include "desktop/components/badge.h"

namespace twk_desktop::components::badge {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

const char* badge_class(BadgeKind kind) {
  switch (kind) {
    case BadgeKind::Valid: return "badge badge--valid";
    case BadgeKind::Invalid: return "badge badge--invalid";
    case BadgeKind::Accent: return "badge badge--accent";
    // Neutral breaks out to the shared return, which also serves any value outside the four
    // enumerators.
    case BadgeKind::Neutral: break;
  }
  return "badge badge--neutral";
}

Node Badge(const BadgeProps& p) { return h("span").cls(badge_class(p.kind)).child(p.children); }


Node Chip(const ChipProps& p) {
  auto forward_click = [onclick = p.onclick](Event& e) { onclick(e); };
  return h("button")
      .cls(p.selected ? "chip chip--selected" : "chip")
      .attr("type", "button")
      .attr("aria-pressed", p.selected ? "true" : "false")
      .onclick(std::move(forward_click))
      .child(p.children);
}


}  // namespace twk_desktop::components::badge
