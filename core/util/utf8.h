#pragma once
// Strict UTF-8 validation and lossy decoding (invalid sequences become U+FFFD).
#include <cstddef>
#include <string>
#include <string_view>

namespace twk_core::util {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte that starts an ill-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

// A copy in which every maximal ill-formed subsequence is replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace twk_core::util
