#pragma once
// Decoding of %XX escapes, as found in URIs and package part names.
#include <optional>
#include <string>
#include <string_view>

namespace twk_core::util {

// What to do with a '%' that is not followed by two hex digits.
enum class MalformedEscape {
  Keep,    // copy it through as plain text
  Reject,  // fail the whole decode
};

// The text with each %XX replaced by its byte; nullopt only with Reject and a malformed escape.
std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed);

}  // namespace twk_core::util
