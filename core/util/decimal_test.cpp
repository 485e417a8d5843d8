/*
 * Checks the exact text shortest_fixed gives for doubles, from zero and negatives through 1e23 and
 * DBL_MAX down to values below 1e-9, and for floats, where each float's own shortest digits are
 * expected.
 */
#include "core/util/decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace twk_core::util {
namespace {

TEST(ShortestFixed, DoublesReadBackAndNeverUseAnExponent) {
  const std::pair<double, std::string> cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {33.3 / 100.0, "0.33299999999999996"},
      {0.005, "0.005"},
      {-2.5, "-2.5"},
      {360.0, "360"},
      {1e23, "1" + std::string(23, '0')},
      {1.5e300, "15" + std::string(299, '0')},
      {DBL_MAX, "17976931348623157" + std::string(292, '0')},
      {2.5e-10, "0.00000000025"},
      {1.0 / 4294967295.0, "0.00000000023283064370807974"},
      {123456.789, "123456.789"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(shortest_fixed(v), text) << v;
    // Exact equality, no tolerance: the shortest digits must still parse back to the same double.
    EXPECT_EQ(std::stod(shortest_fixed(v)), v);
  }
}

TEST(ShortestFixed, FloatsUseTheirOwnShortestDigits) {
  EXPECT_EQ(shortest_fixed(360.0f), "360");
  EXPECT_EQ(shortest_fixed(324.0f), "324");
  // Through double the digits would be 0.10000000149011612.
  EXPECT_EQ(shortest_fixed(0.1f), "0.1");
  EXPECT_EQ(shortest_fixed(37748700.0f), "37748700");
  EXPECT_EQ(shortest_fixed(1e10f), "10000000000");
}

}  // namespace
}  // namespace twk_core::util
