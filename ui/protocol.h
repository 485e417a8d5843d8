#pragma once
// The JSON wire form of the page protocol (ui/PROTOCOL.md) and the one string
// escaper every page script is built with.
#include <optional>
#include <string>
#include <string_view>

#include "ui/host.h"

namespace twk_ui {

// {"patches":[...],"scripts":[...]}
std::string to_json(const Batch& batch);

// A page -> framework message; nullopt when it is malformed or of an unknown kind.
std::optional<PageMessage> parse_page_message(std::string_view json);

std::optional<EventKind> event_kind_from_name(std::string_view name);

// `text` as a double-quoted script string literal: quote and backslash escaped,
// control characters, U+2028 and U+2029 as \uXXXX. Invalid UTF-8 is replaced
// first, so the literal is always well formed.
std::string js_string(std::string_view text);

}  // namespace twk_ui
