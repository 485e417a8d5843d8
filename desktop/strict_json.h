#pragma once
// Strict reading of a JSON text for the settings file and the update manifest.
// nlohmann-json accepts two things these files must refuse: a leading UTF-8
// byte-order mark (not JSON whitespace) and a key given twice in one object
// (the library keeps the last). Both are checked here by hand.
#include <cstdint>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace twk_desktop {

enum class StrictJsonError : std::uint8_t {
  Malformed = 0,     // not one JSON value surrounded only by whitespace (a BOM included)
  DuplicateKey = 1,  // well-formed, but some object names a key twice
};

// One JSON value with nothing but JSON whitespace (space, tab, CR, LF) around it,
// keys kept in their order. Malformed wins over DuplicateKey when both apply.
std::variant<nlohmann::ordered_json, StrictJsonError> parse_strict_json(std::string_view text);

}  // namespace twk_desktop
