#pragma once
// ListGlyph: the drop well's small drawing of a list, its middle line struck
// out and its last one ticked. Decorative (aria-hidden).
#include "ui/node_base.h"

namespace twk_desktop::components::views::idle {

twk_ui::Node ListGlyph();

}  // namespace twk_desktop::components::views::idle
