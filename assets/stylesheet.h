#pragma once
// The application's stylesheet (assets/app.css), embedded at build time: the
// text that the shell emits, unchanged, as the content of its style element.
#include <string_view>

namespace twk_desktop::assets {

std::string_view stylesheet();

}  // namespace twk_desktop::assets
