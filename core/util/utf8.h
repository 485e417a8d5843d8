#pragma once
// UTF-8: the byte classes, strict validation and lossy decoding (invalid
// sequences become U+FFFD).
#include <cstddef>
#include <cstdint>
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

// The sequence at the start of some bytes, as utf8_sequence finds it.
struct Utf8Sequence {
  std::uint8_t length = 0;  // 1 to 4 when well-formed, else 0
  std::uint8_t bad = 0;     // when ill-formed: the bytes of its maximal ill-formed prefix (1 to 3)
  bool cut = false;         // when ill-formed: that prefix is a well-formed start the bytes end inside
};

// The sequence that starts `bytes` (not empty). Strict: no overlong forms, no
// surrogates, nothing above U+10FFFF. The one UTF-8 check of the tree: the
// functions below and the quick XLSX reader (one character at a time, where a
// chunk may end inside one) go through it. It sits in the header and tests
// each byte against its own range by lead byte, with no loop, for their hot
// loops: a loop over the announced length cost the XLSX reader's text scan
// about a tenth more instructions on text that is mostly not ASCII.
inline Utf8Sequence utf8_sequence(std::string_view bytes) {
  const std::size_t size = bytes.size();
  const auto at = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  const unsigned char c = at(0);
  if (c < 0x80) return {1, 0, false};
  if (c < 0xC2) return {0, 1, false};  // a continuation byte, or the lead of an overlong form
  if (c < 0xE0) {
    if (size < 2) return {0, 1, true};
    return in(at(1), 0x80, 0xBF) ? Utf8Sequence{2, 0, false} : Utf8Sequence{0, 1, false};
  }
  if (c < 0xF0) {
    // The second byte's range rules out overlong forms (E0) and surrogates (ED).
    if (size < 2) return {0, 1, true};
    if (!in(at(1), c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF)) return {0, 1, false};
    if (size < 3) return {0, 2, true};
    return is_utf8_continuation(at(2)) ? Utf8Sequence{3, 0, false} : Utf8Sequence{0, 2, false};
  }
  if (c < 0xF5) {
    // ... overlong forms (F0) and values past U+10FFFF (F4).
    if (size < 2) return {0, 1, true};
    if (!in(at(1), c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF)) return {0, 1, false};
    if (size < 3) return {0, 2, true};
    if (!is_utf8_continuation(at(2))) return {0, 2, false};
    if (size < 4) return {0, 3, true};
    return is_utf8_continuation(at(3)) ? Utf8Sequence{4, 0, false} : Utf8Sequence{0, 3, false};
  }
  return {0, 1, false};
}

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte that starts an ill-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

// A copy in which every maximal ill-formed subsequence is replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace twk_core::util
