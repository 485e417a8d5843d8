/*
 * Checks the absolute name an MX lookup asks for: final dots fold into one, case is kept, limits
 * sit exactly at 63-byte labels and 255 wire bytes, empty labels are refused, and all-dot or empty
 * input asks the root.
 */
#include "core/resolver/query_name.h"

#include <gtest/gtest.h>

namespace twk_core::resolver {
namespace {

TEST(MxQueryName, FinalDotsBecomeOneAndBadNamesAreRefused) {
  // 63 bytes is the longest label accepted; 64 is refused whether it stands first or last.
  const std::string label63(63, 'x');
  const std::string label64(64, 'x');
  // 253 bytes of text: 255 on the wire, the most a name may take.
  const std::string long_ok = std::string(62, 'a') + "." + std::string(62, 'b') + "." +
                              std::string(62, 'c') + "." + std::string(62, 'd') + ".e";
  struct Case {
    std::string domain;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"a.com", "a.com."},
      {"a.com.", "a.com."},
      {"a.com..", "a.com."},
      {"Mixed.Case", "Mixed.Case."},
      {label63 + ".com", label63 + ".com."},
      {label64 + ".com", std::nullopt},
      {"a." + label64, std::nullopt},
      {long_ok, long_ok + "."},
      {long_ok + "e", std::nullopt},  // one byte more
      {"a..com", std::nullopt},
      {".a.com", std::nullopt},
      // only dots, or nothing: the root name
      {".", "."},
      {"...", "."},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(mx_query_name(c.domain), c.name) << c.domain.substr(0, 40);
}

TEST(MxQueryName, StripFinalDots) {
  EXPECT_EQ(strip_final_dots("a.com..."), "a.com");
  EXPECT_EQ(strip_final_dots("a.com"), "a.com");
  // Only dots leave an empty view, which mx_query_name turns into the root ".".
  EXPECT_EQ(strip_final_dots(".."), "");
}

}  // namespace
}  // namespace twk_core::resolver
