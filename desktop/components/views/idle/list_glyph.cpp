/*
 * Builds the drop well's decorative list drawing from plain nodes: three rows, each made of a bar
 * and a strike span. The middle row is marked struck by an extra class, and the last row ends in a
 * small strong check icon.
 */
#include "desktop/components/views/idle/list_glyph.h"

#include "desktop/components/icons.h"

namespace twk_desktop::components::views::idle {

using twk_ui::h;
using twk_ui::Node;

namespace {

// A row's look comes only from its class; every row carries the strike span, shown or not.
Node glyph_row(const char* cls) {
  return h("div").cls(cls).child(h("span").cls("list-glyph__bar")).child(h("span").cls("list-glyph__strike"));
}

}  // namespace

Node ListGlyph() {
  return h("div")
      .cls("list-glyph")
      .attr("aria-hidden", "true")
      .child(glyph_row("list-glyph__row"))
      .child(glyph_row("list-glyph__row is-struck"))
      .child(glyph_row("list-glyph__row")
                 .child(twk_ui::component(icons::Icon, icons::IconProps{.name = icons::IconName::Check,
                                                                        .size = 14,
                                                                        .strong = true,
                                                                        .cls = "list-glyph__check"})));
}

}  // namespace twk_desktop::components::views::idle
