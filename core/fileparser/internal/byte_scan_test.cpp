#include "core/fileparser/internal/byte_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace twk_core::fileparser::internal {
namespace {

// The word-at-a-time field-end scan the CSV reader used before it found field
// ends by block masks (block_masks): nothing in the product calls it now. It
// stays with its tests, a check of the word compares the byte scans build on.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The high bit of each byte of `w` equal to `c`. Borrows can mark a byte above
// a true match, never one below it, so the lowest mark is always exact.
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t v = w ^ (kOnes * c);
  return (v - kOnes) & ~v & kHighBits;
}

// The first byte in [p, e) that is the delimiter, CR or LF; e when none is.
const char* find_field_end(const char* p, const char* e, char delimiter) {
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

// Every length up to three words and every position of the byte under test,
// so that word boundaries, the overlapping last word and the byte-wise tails
// are all crossed.
TEST(ByteScan, FieldEndAtEveryPosition) {
  for (const char delimiter : {',', ';', '\t', '|'}) {
    for (const char stop : {delimiter, '\r', '\n'}) {
      for (std::size_t len = 0; len <= 24; ++len) {
        for (std::size_t at = 0; at <= len; ++at) {
          // Fill with bytes that sit next to the stop bytes in value, and
          // high bytes, which upset a careless borrow test.
          std::string s(len, 'x');
          for (std::size_t i = 0; i < len; ++i) s[i] = "\x0B\x0C+-\x80\xFF" "a"[i % 7];
          if (at < len) s[at] = stop;
          const char* end = find_field_end(s.data(), s.data() + s.size(), delimiter);
          EXPECT_EQ(static_cast<std::size_t>(end - s.data()), at)
              << "len " << len << " at " << at << " stop " << int(stop);
        }
      }
    }
  }
}

TEST(ByteScan, FirstOfSeveralStopsWins) {
  const std::string s = "abcdefghij,klm\nop,q";
  EXPECT_EQ(find_field_end(s.data(), s.data() + s.size(), ',') - s.data(), 10);
  EXPECT_EQ(find_field_end(s.data(), s.data() + s.size(), '|') - s.data(), 14);
  // A byte just above a stop byte after a match must not hide it.
  const std::string t = std::string("abcdefg") + ",\x2D";
  EXPECT_EQ(find_field_end(t.data(), t.data() + t.size(), ',') - t.data(), 7);
}

TEST(ByteScan, IsAsciiAtEveryPosition) {
  for (std::size_t len = 0; len <= 24; ++len) {
    const std::string plain(len, '\x7F');
    EXPECT_TRUE(is_ascii(plain)) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string s = plain;
      s[at] = '\x80';
      EXPECT_FALSE(is_ascii(s)) << "len " << len << " at " << at;
    }
  }
}

TEST(ByteScan, AsciiLowerMatchesTheByteRule) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  for (std::size_t len = 0; len <= all.size(); ++len) {
    for (std::size_t from = 0; from + len <= all.size(); from += 13) {
      std::string s = all.substr(from, len);
      std::string want = s;
      for (char& c : want) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      std::string out = "Ab";
      ascii_lower_append(out, s);
      EXPECT_EQ(out, "Ab" + want) << "from " << from << " len " << len;
    }
  }
}

}  // namespace
}  // namespace twk_core::fileparser::internal

namespace twk_core::fileparser::internal {
namespace {

TEST(ByteScan, LineEndsCountedInOnePassMatchTheRule) {
  // Every LF, and every CR not followed by an LF; lengths around the 16-byte
  // steps and long enough for the lane sums to be taken more than once.
  std::mt19937 rng(7);
  const std::string atoms = "a\r\n,";
  for (const std::size_t len : {0u, 1u, 15u, 16u, 17u, 18u, 33u, 100u, 4096u, 5000u, 70000u}) {
    for (int k = 0; k < 20; ++k) {
      std::string s;
      for (std::size_t i = 0; i < len; ++i) s.push_back(atoms[rng() % (k % 2 == 0 ? atoms.size() : 3)]);
      std::uint64_t want = 0;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++want;
      }
      EXPECT_EQ(count_line_ends(s), want) << len;
    }
  }
  EXPECT_EQ(count_line_ends(std::string(70000, '\n')), 70000u);
  EXPECT_EQ(count_line_ends(std::string(70000, '\r')), 70000u);
}

}  // namespace
}  // namespace twk_core::fileparser::internal
