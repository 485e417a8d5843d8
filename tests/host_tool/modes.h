#pragma once

#include <string>

namespace twk_host_tool {

// The bridge over stdio: JSON lines (see pipe.cpp). Runs until stdin ends.
int run_pipe();

// The real window with the test interface (or, with `stylesheet_probe`, the
// stylesheet on a themed root); `automation` lets WebDriver drive it.
int run_window(bool automation, bool stylesheet_probe);

// Drags the file `path` from a window of its own to the screen point (x, y)
// through real X input (window test).
int run_drag_source(const std::string& path, int to_x, int to_y);

}  // namespace twk_host_tool
