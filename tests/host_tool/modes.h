#pragma once

#include <string>
#include <vector>

#include "tests/host_tool/roots.h"

namespace twk_host_tool {

// The bridge over stdio showing `root`: JSON lines (see pipe_mode.cpp). Runs until stdin ends.
int run_pipe(RootFn root);

// The real window showing `root`; `automation` lets WebDriver drive it.
int run_window(RootFn root, bool automation);

// Drags the files from a window of their own to the screen point (x, y)
// through real X input (window test).
int run_drag_source(const std::vector<std::string>& paths, int to_x, int to_y);

// Waits for a native file dialog, types `text` and Return into it through
// real X input (window test); 0 once the dialog has closed.
int run_dialog_typist(const std::string& text);

// Starts the journeys' DNS server (and mail server with `with_mail_server`),
// prints where they listen, and stops them when stdin ends.
int run_journey_peers(bool with_mail_server);

// Starts a dnsmasq on loopback with `options` added, prints where it listens,
// and stops it when stdin ends.
int run_dnsmasq(std::vector<std::string> options);

}  // namespace twk_host_tool
