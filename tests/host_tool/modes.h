#pragma once

namespace twk_host_tool {

// The bridge over stdio: JSON lines (see pipe.cpp). Runs until stdin ends.
int run_pipe();

// The real window with the test interface; `automation` lets WebDriver drive it.
int run_window(bool automation);

}  // namespace twk_host_tool
