#include "core/util/siphash.h"

#include <string>

#include <gtest/gtest.h>

namespace twk_core::util {
namespace {

// Key 00 01 .. 0f, as in the SipHash paper.
constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::string bytes_upto(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SipHash, PublishedSipHash24Vectors) {
  // The paper's worked example (15 bytes) and the reference vectors for 0 and 1 bytes.
  EXPECT_EQ(siphash(2, 4, kK0, kK1, bytes_upto(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(2, 4, kK0, kK1, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(2, 4, kK0, kK1, bytes_upto(1)), 0x74f839c593dc67fdULL);
}

TEST(SipHash, SipHash13UnderTheZeroKey) {
  // SipHash-1-3 as CPython 3.11+ hashes bytes with hash randomisation disabled
  // (PYTHONHASHSEED=0 gives the zero key).
  struct Row {
    std::string data;
    std::uint64_t want;
  };
  const Row rows[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
      {bytes_upto(1), 0x68a914128e01e473ULL},
      {bytes_upto(8), 0xead411e67ebe2eeaULL},
      {bytes_upto(15), 0xf30eb725bb91c9eaULL},
      {bytes_upto(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.data.size());
    EXPECT_EQ(siphash13(0, 0, r.data), r.want);
  }
}

}  // namespace
}  // namespace twk_core::util
