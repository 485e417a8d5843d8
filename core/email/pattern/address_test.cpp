#include "core/email/pattern/address.h"

#include <string>

#include <gtest/gtest.h>

namespace twk_core::email {
namespace {

TEST(CellAddress, TakesTheFirstPieceTrimmedOfWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a@b.com ; c@d.com", "a@b.com"},
      {"a@b.com", "a@b.com"},
      {"", ""},
      {" \t\r\n", ""},
      {";a@b.com", ""},
      {"\u00a0\u3000a@b.com\u2028\u205f", "a@b.com"},
      {"\u0085a@b.com\u200a", "a@b.com"},
      {"a @b.com", "a @b.com"},
      // U+200B ZERO WIDTH SPACE has no White_Space property and stays.
      {"\u200ba@b.com", "\u200ba@b.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_address(c.in), c.out) << c.in;
}

TEST(CellAddress, IsAViewIntoTheText) {
  const std::string text = "  x@y.org;z";
  const auto v = cell_address(text);
  EXPECT_EQ(v.data(), text.data() + 2);
}

TEST(EmailPattern, MatchesTheWholeTextOnly) {
  EXPECT_EQ(kEmailPattern.size(), 76u);
  struct Case {
    std::string text;
    bool match;
  } cases[] = {
      {"user@example.com", true},
      {"first.last+tag_%-x@sub-domain.example.co", true},
      {"USER@EXAMPLE.COM", true},
      {"a@xn--bcher-kva.de", true},
      {"a@b.c", false},         // one-letter last label
      {"a@b.c1", false},        // digit in the last label
      {"a@localhost", false},   // no dot
      {"a b@c.com", false},     // space in the local part
      {"a@b@c.com", false},     // two at signs
      {"j\u00f6rg@b.com", false},  // non-ASCII local part
      {"a@b\u00fccher.de", false}, // non-ASCII domain
      {"a@b.com\n", false},     // no match before a final line feed
      {"\na@b.com", false},
      {"", false},
      {"@b.com", false},
      {"a@.com", false},
      {"a@..com", true},        // the domain class admits dots anywhere
      {std::string("a@b.com\0", 8), false},
      {"a@b.\xff\xfe", false},  // invalid UTF-8
      // a last label in its ASCII (xn--) form
      {"user@example.xn--p1ai", true},
      {"USER@EXAMPLE.XN--P1AI", true},
      {"a@xn--bcher-kva.xn--3e0b707e", true},
      {"a@b.xn--a", true},
      {"a@b.xn---1-", true},
      {"a@b.xn--", false},         // nothing after the prefix
      {"a@b.xn-p1ai", false},      // one hyphen: neither form
      {"a@b.yn--p1ai", false},
      {"a@b.xn--p1ai.", false},    // a final dot, as for any address
      {"a@b.xn--p_1", false},
      {"a@b.xn--p1\u00e4", false},
      {"a@b.xn--p1ai\n", false},
      {"a@xn--p1ai", false},       // the label alone is no domain
      {"a@b.x1--p1ai", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_email_pattern(c.text), c.match) << c.text;
}

TEST(EmailPattern, IsCompiledOnceAndShared) {
  EXPECT_EQ(&email_regex(), &email_regex());
  EXPECT_EQ(email_regex().pattern(), std::string(kEmailPattern));
  EXPECT_TRUE(build_email_regex()->ok());
}

TEST(EmailPattern, HandlesAHugeCellInLinearTime) {
  std::string big(200000, 'a');
  big += "@";
  big += std::string(200000, 'b');
  EXPECT_FALSE(matches_email_pattern(big));
  EXPECT_TRUE(matches_email_pattern(big + ".cc"));
}

}  // namespace
}  // namespace twk_core::email
