#pragma once
// Titlebar: the bar across the top of the window: the mark, what is open (a
// file, a number of queued files, or the product name) with the current step,
// and the Help, appearance and Settings buttons.
#include <cstddef>
#include <optional>
#include <string>

#include "desktop/state.h"
#include "ui/node_base.h"

namespace twk_desktop::components::app {

struct TitlebarPlace {
  std::string place;
  std::optional<std::string> step;
  friend bool operator==(const TitlebarPlace&, const TitlebarPlace&) = default;
};

// A non-empty queue wins over an opened file; with neither, "Tarnwick".
TitlebarPlace titlebar_place(state::View view, const std::optional<std::string>& file_name, std::size_t queue_length);

twk_ui::Node Titlebar();

}  // namespace twk_desktop::components::app
