/*
 * Builds a status block with a heading and, when given, an icon hidden from assistive technology,
 * a body line and an action, in that order.
 */
#include "desktop/components/empty_state.h"

namespace twk_desktop::components::empty_state {

using twk_ui::h;
using twk_ui::Node;

Node EmptyState(const EmptyStateProps& p) {
  // compact adds a modifier class to the base class.
  Node block = h("div").cls(p.compact ? "empty-state empty-state--compact" : "empty-state").attr("role", "status");
  if (p.icon) block.child(h("div").cls("empty-state__icon").attr("aria-hidden", "true").child(*p.icon));
  block.child(h("h2").cls("empty-state__heading").text(p.heading));
  if (!p.body.empty()) block.child(h("p").cls("empty-state__body").text(p.body));
  if (p.action) block.child(h("div").cls("empty-state__cta").child(*p.action));
  return block;
}

}  // namespace twk_desktop::components::empty_state
