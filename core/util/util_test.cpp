/*
 * Tests the core text helpers with tables of inputs and expected results. They cover count
 * grouping, path conversion to text, percent decoding under both malformed-escape modes, strict
 * UTF-8 checks, lossy decoding, the exact White_Space set, trimming by it, and lower-casing. Each
 * failing case streams its input, so the report names the case.
 */
#include <gtest/gtest.h>

#include "core/util/percent.h"
#include "core/util/text.h"
#include "core/util/unicode.h"
#include "core/util/utf8.h"

namespace twk_core::util {
namespace {

TEST(FormatCount, GroupsOfThreeFromTheRight) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},           {7, "7"},
      {999, "999"},       {1000, "1,000"},
      {1234, "1,234"},    {99999, "99,999"},
      {100000, "100,000"}, {1234567, "1,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  // The largest uint64 value checks that grouping still holds at the full twenty digits.
  for (auto [n, text] : cases) EXPECT_EQ(format_count(n), text) << n;
}

TEST(PathToText, ValidUtf8IsCopiedAndInvalidIsRefused) {
  auto ok = path_to_text(std::filesystem::path("/tmp/caf\xC3\xA9/list.csv"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "/tmp/caf\xC3\xA9/list.csv");
  auto bad = path_to_text(std::filesystem::path("/tmp/caf\xE9.csv"));
  ASSERT_FALSE(bad.ok());
  // A lone 0xE9 byte is refused with a BadInput error and no details, rather than being replaced.
  EXPECT_EQ(bad.error().message, "file path is not valid UTF-8 and cannot be processed");
  EXPECT_EQ(bad.error().kind, ErrorKind::BadInput);
  EXPECT_FALSE(bad.error().details.has_value());
}

TEST(PercentDecode, MalformedEscapesAreKeptOrRejected) {
  struct Case {
    const char* text;
    std::optional<std::string> kept;
    std::optional<std::string> rejected;
  };
  // Each case holds the Keep result and the Reject result. Here nullopt means Reject refuses the
  // text, while Keep passes a bad escape through unchanged. For example, "%%41" keeps the first %
  // and decodes %41, giving "%A". "%00" decodes to one NUL byte, so that expectation is built with
  // an explicit length.
  const Case cases[] = {
      {"", "", ""},
      {"plain/name.xml", "plain/name.xml", "plain/name.xml"},
      {"My%20List%2f%2F%41", "My List//A", "My List//A"},
      {"%00", std::string("\0", 1), std::string("\0", 1)},
      {"100%", "100%", std::nullopt},
      {"a%4", "a%4", std::nullopt},
      {"a%4g", "a%4g", std::nullopt},
      {"%%41", "%A", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text, MalformedEscape::Keep), c.kept) << c.text;
    EXPECT_EQ(percent_decode(c.text, MalformedEscape::Reject), c.rejected) << c.text;
  }
}

TEST(Utf8, StrictValidation) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},               // é
      {"\xE2\x82\xAC", true},           // €
      {"\xF0\x9F\x98\x80", true},       // emoji
      {"\xC0\xAF", false},              // overlong /
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xC3", false},                  // truncated
      {"\xE9t\xE9", false},             // Latin-1
      {"\xFF\xFE" "a\0", false},        // UTF-16 BOM
  };
  // The cases are C strings, so the UTF-16 case is read only up to its first NUL, as "\xFF\xFEa".
  // 0xFF alone already makes it invalid.
  for (auto [s, ok] : cases) EXPECT_EQ(is_valid_utf8(s), ok) << s;
  // A lead byte cut off by the end counts as ill-formed, so offset 2 is reported instead of npos.
  EXPECT_EQ(first_invalid_utf8("ab\xC3"), 2u);
}

TEST(Utf8, LossyReplacesEachIllFormedRun) {
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // E2 82 is a well-formed start that the bytes end inside. Its bad length is 2, so both bytes
  // become a single U+FFFD.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // one maximal prefix
  EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
}

TEST(Unicode, WhiteSpaceListIsExact) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                     0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << static_cast<int>(c);
  // The excluded characters include other C0 controls, U+180E, the zero-width characters, U+FEFF
  // and a letter.
  for (char32_t c : {0x00, 0x1C, 0x1F, 0x180E, 0x200B, 0x200D, 0xFEFF, 0x41})
    EXPECT_FALSE(is_white_space(c)) << static_cast<int>(c);
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("  a@b.com\t"), "a@b.com");
  EXPECT_EQ(trim_white_space("\xC2\xA0" "x" "\xE3\x80\x80"), "x");   // NBSP, ideographic
  // Zero-width space lacks the White_Space property, so it survives trimming.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // ZWSP stays
  EXPECT_EQ(trim_white_space(" \r\n "), "");
  // U+0085 takes two bytes (C2 85), so trimming from the end must recognise a multi-byte character
  // ending at the cut.
  EXPECT_EQ(trim_white_space_end("x\xC2\x85"), "x");
  EXPECT_EQ(trim_white_space_start("\xE2\x80\xA8y "), "y ");
}

TEST(Unicode, FullLowerCase) {
  EXPECT_EQ(to_lower_full(".CSV"), ".csv");
  EXPECT_EQ(to_lower_full("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ -> été
  // Full lower case can lengthen the text: one two-byte character becomes "i" followed by a
  // combining dot above.
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                   // İ -> i + dot above
  // Bytes of 0x80 and above pass through untouched, so the UTF-8 for É stays upper case.
  EXPECT_EQ(ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
}

}  // namespace
}  // namespace twk_core::util
