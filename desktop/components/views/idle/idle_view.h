#pragma once
// IdleView: the first screen. A spreadsheet dropped anywhere on it, or chosen
// with "Choose file…", opens in the preview; several files build the
// multi-file queue, whose rows and start button take the drop well's place.
#include <optional>

#include "ui/node_base.h"

namespace twk_desktop::components::views::idle {

// None when the drag lists no files; otherwise whether the first listed file
// has a supported type (the others are not looked at).
std::optional<bool> drag_state(const twk_ui::Event& event);

twk_ui::Node IdleView();

}  // namespace twk_desktop::components::views::idle
