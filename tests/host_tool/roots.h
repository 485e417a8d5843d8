#pragma once
// The interfaces the test executable can show, by name: `pipe [NAME]`,
// `window [--automation] [NAME]`.
#include <string_view>

#include "ui/node_base.h"

namespace twk_host_tool {

using RootFn = twk_ui::Node (*)();

// The root named `name` ("test" when empty), or nullptr when there is none.
RootFn find_root(std::string_view name);

// "test|gallery|...", for the usage line.
std::string_view root_names();

}  // namespace twk_host_tool
