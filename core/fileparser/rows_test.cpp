/*
 * Tests rows.h texts. It covers cell_text for every cell kind and float layouts from tiny to past
 * 2^53, row_texts dropping trailing empty texts, and collect_row_texts on a sparse range that
 * starts at row 3, column C.
 */
#include "core/fileparser/rows.h"

#include <gtest/gtest.h>

#include <limits>

namespace twk_core::fileparser {
namespace {

TEST(CellText, ByKind) {
  struct Case {
    CellValue cell;
    std::string want;
  };
  const std::vector<Case> cases = {
      {IntegerCell{5}, "5"},
      {IntegerCell{-42}, "-42"},
      {IntegerCell{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {FloatCell{2.0}, "2"},
      {FloatCell{2.5}, "2.5"},
      {FloatCell{0.1}, "0.1"},
      {FloatCell{-0.000125}, "-0.000125"},
      {FloatCell{1e21}, "1000000000000000000000"},
      {FloatCell{123456789012.25}, "123456789012.25"},
      {TextCell{" as is "}, " as is "},
      {BooleanCell{true}, ""},
      {SerialCell{45000.5, SerialKind::DateTime, false}, ""},
      {DateTextCell{"2024-01-01"}, ""},
      {DurationTextCell{"PT1H"}, ""},
      {ErrorCell{"#N/A"}, ""},
      {EmptyCell{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.want) << c.want;
  // The digits are 5 at exponent -324, so the point falls at -323. The text is "0." followed by
  // 323 zeros and then 5, and only its start is checked.
  EXPECT_EQ(cell_text(FloatCell{5e-324}).substr(0, 4), "0.00");
}

TEST(RowTexts, DropsEmptyTextsAtTheEnd) {
  const std::vector<CellValue> mixed = {TextCell{"a@x.org"}, SerialCell{45000, SerialKind::DateTime, false},
                                        EmptyCell{}};
  EXPECT_EQ(row_texts(mixed), (Row{"a@x.org"}));
  const std::vector<CellValue> inner = {EmptyCell{}, IntegerCell{1}, BooleanCell{false}};
  // Only trailing empties go: the leading empty text stays, and the boolean's empty text at the
  // end is dropped.
  EXPECT_EQ(row_texts(inner), (Row{"", "1"}));
  const std::vector<CellValue> dates = {SerialCell{1, SerialKind::DateTime, false}, DateTextCell{"x"}};
  // Date-like cells give empty text, so the whole row trims away.
  EXPECT_TRUE(row_texts(dates).empty());
}

TEST(CollectRowTexts, SparseRangeFromC3) {
  UsedRange r;
  r.empty = false;
  r.first_row = 2;  // row 3
  r.first_col = 2;  // column C
  r.last_row = 5;
  r.last_col = 4;
  r.cells = {{2, 2, TextCell{"Email"}},
             {2, 3, TextCell{"Name"}},
             {3, 2, TextCell{"a@x.org"}},
             {3, 4, FloatCell{2.5}},
             {4, 3, BooleanCell{true}},
             {5, 4, IntegerCell{7}}};
  EXPECT_EQ(collect_row_texts(r), (Rows{{"Email", "Name"}, {"a@x.org", "", "2.5"}, {}, {"", "", "7"}}));
  EXPECT_TRUE(collect_row_texts(UsedRange{}).empty());
}

}  // namespace
}  // namespace twk_core::fileparser
