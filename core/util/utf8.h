#pragma once
// UTF-8: the byte classes, strict validation and lossy decoding (invalid
// sequences become U+FFFD).
#include <cstddef>
#include <string>
#include <string_view>

namespace twk_core::util {

// A continuation byte: 10xxxxxx.
constexpr bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length a sequence announces by its first byte: 1 for ASCII, 2 to 4 for
// a byte that can lead a well-formed sequence (0xC2 to 0xF4), 0 for a
// continuation byte and for bytes that never start one (0xC0, 0xC1, 0xF5 up).
constexpr std::size_t utf8_lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte that starts an ill-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

// A copy in which every maximal ill-formed subsequence is replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace twk_core::util
