#pragma once
// Strict reading of a JSON text for the settings file and the update manifest.
// nlohmann-json accepts three things these files must refuse: a leading UTF-8
// byte-order mark (not JSON whitespace), anything after a NUL byte (taken for
// the end of the input) and a key given twice in one object (the library keeps
// the last). They are checked here by hand.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/expected.h"

namespace twk_desktop {

enum class StrictJsonError : std::uint8_t {
  Malformed = 0,     // not one JSON value surrounded only by whitespace (a BOM or a NUL included)
  DuplicateKey = 1,  // well-formed, but some object names a key twice
};

// An object of the document named by the keys that lead to it from the root
// ({} is the root itself).
using JsonObjectPath = std::vector<std::string>;

// One JSON value with nothing but JSON whitespace (space, tab, CR, LF) around it,
// keys kept in their order. Keys must be unique in the objects named by
// `record_objects` only: the values of other keys are skipped by the readers,
// whatever they hold. Malformed wins over DuplicateKey when both apply.
twk_core::error::Expected<nlohmann::ordered_json, StrictJsonError> parse_strict_json(
    std::string_view text, const std::vector<JsonObjectPath>& record_objects);

}  // namespace twk_desktop
