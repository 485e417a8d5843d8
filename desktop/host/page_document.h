#pragma once
// The page the window shows: the HTML shell with the page runtime inlined,
// embedded into the program at build time (ui/page/).
#include <string_view>

namespace twk_desktop::host {

std::string_view page_document();

}  // namespace twk_desktop::host
