#pragma once
// Word-at-a-time byte scans for the hot loops of the file readers: eight bytes
// are tested with a few integer operations instead of one branch per byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace twk_core::fileparser::internal {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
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

// `text` appended to `out` with the letters A to Z made lower case; the bytes
// must all be ASCII. The words are read from the text and written once: lowering
// a copy in place would read back bytes just stored, at other offsets than they
// were stored at, which the processor cannot forward and waits for.
inline void ascii_lower_append(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  const std::size_t n = text.size();
  out.resize(at + n);
  char* d = out.data() + at;
  const char* s = text.data();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    return;
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t w = ascii_lower_word(load_word(s + i));
    std::memcpy(d + i, &w, sizeof w);
  }
  // The last, partial word, overlapping the one before.
  const std::uint64_t w = ascii_lower_word(load_word(s + n - 8));
  std::memcpy(d + n - 8, &w, sizeof w);
}

// Bits of one block of 64 bytes: bit i stands for byte i.
struct BlockMasks {
  std::uint64_t ends;    // the delimiter, CR or LF: where an unquoted field ends
  std::uint64_t quotes;  // the quote
};

inline constexpr std::size_t kBlock = 64;

// The masks of the 64 bytes at p (all of them readable): sixteen bytes per
// compare where the processor has SSE2, one byte at a time elsewhere.
inline BlockMasks block_masks(const char* p, char delimiter) {
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(delimiter);
  const __m128i q = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  BlockMasks m{0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(v, d), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    m.ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(end))) << (16 * i);
    m.quotes |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, q)))) << (16 * i);
  }
  return m;
#else
  BlockMasks m{0, 0};
  for (std::size_t i = 0; i < kBlock; ++i) {
    const char c = p[i];
    if (c == delimiter || c == '\r' || c == '\n') m.ends |= std::uint64_t{1} << i;
    if (c == '"') m.quotes |= std::uint64_t{1} << i;
  }
  return m;
#endif
}

// Line ends in `s`: every LF, and every CR not followed by an LF (a CR at the
// very end counts). One pass, sixteen bytes per step where the processor has
// SSE2: each lane counts LF and CR bytes up and CR LF pairs down, and at most
// one per byte, so the lanes are summed before any could wrap.
inline std::uint64_t count_line_ends(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t count = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // The next byte of each lane is read too, so a step needs 17 bytes.
  while (n > 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && n > 16; ++k, p += 16, n -= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i is_cr = _mm_cmpeq_epi8(v, cr);
      lanes = _mm_sub_epi8(lanes, _mm_or_si128(is_cr, _mm_cmpeq_epi8(v, lf)));
      lanes = _mm_add_epi8(lanes, _mm_and_si128(is_cr, _mm_cmpeq_epi8(next, lf)));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'))) ++count;
  }
  return count;
}

}  // namespace twk_core::fileparser::internal
