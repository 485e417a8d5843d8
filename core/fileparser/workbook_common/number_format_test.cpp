/*
 * Tests which number formats mark dates or durations, and how plain and non-finite numbers become
 * cells.
 */
#include "core/fileparser/workbook_common/number_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(NumberFormats, FormatCodesDecideDateDurationOrNumber) {
  struct Case {
    const char* code;
    NumberKind kind;
  };
  // Quoted text, escaped letters and colour or locale brackets must not count as date letters,
  // while a bracket of one repeated h, m or s means elapsed time; without brackets, "mm:ss.0" is a
  // DateTime, not a Duration.
  const Case cases[] = {
      {"General", NumberKind::Number},
      {"0.00", NumberKind::Number},
      {"#,##0;-#,##0;\"-\"", NumberKind::Number},
      {"0_);[Red](0)", NumberKind::Number},
      {"0%", NumberKind::Number},
      {"0.0E+00", NumberKind::Number},
      {"@", NumberKind::Number},
      {"\"days\" 0", NumberKind::Number},      // letters inside quotes are literal text
      {"0 \\d\\a\\y", NumberKind::Number},      // escaped letters too
      {"[$€-407] #,##0.00", NumberKind::Number},
      {"[Red]0.00", NumberKind::Number},
      {"yyyy-mm-dd", NumberKind::DateTime},
      {"d/m/yy h:mm", NumberKind::DateTime},
      {"h:mm AM/PM", NumberKind::DateTime},
      {"mm:ss.0", NumberKind::DateTime},
      {"[$-409]mmmm d, yyyy", NumberKind::DateTime},
      {"\"day\" d.m.yy", NumberKind::DateTime},
      {"DD/MM/YYYY;@", NumberKind::DateTime},
      {"[h]:mm:ss", NumberKind::Duration},
      {"[hh]:mm", NumberKind::Duration},
      {"[mm]:ss", NumberKind::Duration},
      {"[ss].00", NumberKind::Duration},
      {"0.00;yyyy", NumberKind::Number},        // only the first section counts
  };
  for (const Case& c : cases) {
    // Streaming the code makes a failure name the format that went wrong.
    EXPECT_EQ(format_code_kind(c.code), c.kind) << c.code;
  }
}

// 46 alone is a Duration; 44, 48 and 49 lie between date ids and stay numbers, as does 164, the
// first id past the built-in range.
TEST(NumberFormats, BuiltInFormatIds) {
  for (std::uint32_t id : {14u, 15u, 17u, 18u, 20u, 22u, 45u, 47u}) {
    EXPECT_EQ(builtin_format_kind(id), NumberKind::DateTime) << id;
  }
  EXPECT_EQ(builtin_format_kind(46), NumberKind::Duration);
  for (std::uint32_t id : {0u, 1u, 4u, 9u, 10u, 11u, 44u, 48u, 49u, 164u}) {
    EXPECT_EQ(builtin_format_kind(id), NumberKind::Number) << id;
  }
}

TEST(NumberFormats, NumbersBecomeIntegersOnlyWhenExact) {
  EXPECT_EQ(number_value(5), CellValue(IntegerCell{5}));
  // -0.0 truncates to itself and lies within 2^53, so it becomes the integer 0.
  EXPECT_EQ(number_value(-0.0), CellValue(IntegerCell{0}));
  EXPECT_EQ(number_value(2.5), CellValue(FloatCell{2.5}));
  // 2^53 is the largest magnitude still converted to an integer; 1e21 is whole but beyond it, so
  // it stays a float.
  EXPECT_EQ(number_value(9007199254740992.0), CellValue(IntegerCell{9007199254740992}));
  EXPECT_EQ(number_value(1e21), CellValue(FloatCell{1e21}));
  // The 1904 flag is kept in the serial cell; the value itself is not shifted.
  EXPECT_EQ(styled_number(45000, NumberKind::DateTime, true), CellValue(SerialCell{45000, SerialKind::DateTime, true}));
}

// Every kind yields "#NUM!" because styled_number checks finiteness before it looks at the kind.
TEST(NumberFormats, NonFiniteNumbersBecomeANumberError) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    for (NumberKind kind : {NumberKind::Number, NumberKind::DateTime, NumberKind::Duration}) {
      EXPECT_EQ(styled_number(v, kind, false), CellValue(ErrorCell{"#NUM!"})) << v;
    }
  }
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
