#pragma once
// Word-at-a-time byte scans for the hot loops of the file readers: eight bytes
// are tested with a few integer operations instead of one branch per byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace twk_core::fileparser::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The high bit of each byte of `w` equal to `c`. Borrows can mark a byte above
// a true match, never one below it, so the lowest mark is always exact.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t v = w ^ (kOnes * c);
  return (v - kOnes) & ~v & kHighBits;
}

// The first byte in [p, e) that is the delimiter, CR or LF; e when none is.
inline const char* find_field_end(const char* p, const char* e, char delimiter) {
  if constexpr (kLittleEndian) {
    const auto d = static_cast<unsigned char>(delimiter);
    while (e - p >= 8) {
      const std::uint64_t w = load_word(p);
      const std::uint64_t hit = bytes_equal(w, d) | bytes_equal(w, '\r') | bytes_equal(w, '\n');
      if (hit != 0) return p + std::countr_zero(hit) / 8;
      p += 8;
    }
  }
  while (p != e && *p != delimiter && *p != '\r' && *p != '\n') ++p;
  return p;
}

// True when no byte has its high bit set.
inline bool is_ascii(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t any = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) any |= load_word(p + i);
    any |= load_word(p + n - 8);  // the last, partial word, read overlapping
  } else {
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  }
  return (any & kHighBits) == 0;
}

// The letters A to Z of eight ASCII bytes made lower case. For bytes below
// 0x80 neither sum carries into the next byte: the high bit of the first says
// ">= 'A'", of the second "> 'Z'".
inline std::uint64_t ascii_lower_word(std::uint64_t w) {
  const std::uint64_t at_least_a = w + kOnes * (0x80 - 'A');
  const std::uint64_t above_z = w + kOnes * (0x80 - 'Z' - 1);
  return w | (((at_least_a & ~above_z) & kHighBits) >> 2);
}

// ASCII letters A to Z made lower case in place; the bytes must all be ASCII.
inline void ascii_lower_in_place(char* p, std::size_t n) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] - 'A' + 'a');
    }
    return;
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t w = ascii_lower_word(load_word(p + i));
    std::memcpy(p + i, &w, sizeof w);
  }
  // The last, partial word, overlapping: lowering a lowered byte changes nothing.
  const std::uint64_t w = ascii_lower_word(load_word(p + n - 8));
  std::memcpy(p + n - 8, &w, sizeof w);
}

}  // namespace twk_core::fileparser::byte_scan
