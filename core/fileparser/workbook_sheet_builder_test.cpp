/*
 * Tests the xlsheet sheet builder, text limit, cell names and shared strings against fixed cases.
 */
#include <gtest/gtest.h>

#include "core/fileparser/xlsheet/shared_strings.h"
#include "core/fileparser/xlsheet/sheet_builder.h"
#include "core/fileparser/xlsheet/text_limit.h"

namespace twk_core::fileparser::xlsheet {
namespace {

// Adds 1,048,579 cells, four per row in columns 1 to 4, then checks count, order, values and
// bounds.
TEST(SheetBuilder, JoinsItsBlocksInOrder) {
  // More cells than one block holds.
  constexpr std::uint32_t kCells = (1u << 20) + 3;
  SheetBuilder builder(kCells);
  bool added = true;
  for (std::uint32_t i = 0; i < kCells; ++i) added = builder.add(i / 4, i % 4 + 1, IntegerCell{i}) && added;
  ASSERT_TRUE(added);
  // With the limit equal to the cell count, one more non-empty cell must be refused.
  EXPECT_FALSE(builder.add(kCells, 0, IntegerCell{0}));  // one past the limit

  const UsedRange range = builder.finish();
  ASSERT_EQ(range.cells.size(), kCells);
  // Each cell holds its index, so sampling every 4099th cell checks the cells come back in read
  // order.
  for (std::uint32_t i = 0; i < kCells; i += 4099) ASSERT_EQ(range.cells[i].value, CellValue(IntegerCell{i})) << i;
  EXPECT_EQ(range.cells.back().value, CellValue(IntegerCell{kCells - 1}));
  bool in_order = true;
  for (std::size_t i = 1; i < range.cells.size(); ++i) {
    const SheetCell& a = range.cells[i - 1];
    const SheetCell& b = range.cells[i];
    in_order = in_order && (a.row < b.row || (a.row == b.row && a.col < b.col));
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(range.first_row, 0u);
  EXPECT_EQ(range.first_col, 1u);
  // The last index, 1,048,578, divided by four puts the last cell in row 262,144.
  EXPECT_EQ(range.last_row, (kCells - 1) / 4);
  EXPECT_EQ(range.last_col, 4u);
}

TEST(SheetBuilder, EmptyValuesAreNotStored) {
  // The limit of one is used only by the boolean; both empty adds must succeed without counting.
  SheetBuilder builder(1);
  ASSERT_TRUE(builder.add(7, 7, EmptyCell{}));
  ASSERT_TRUE(builder.add(2, 3, BooleanCell{true}));
  ASSERT_TRUE(builder.add(9, 9, EmptyCell{}));
  // Bounds must come from the one stored cell, not from the empty ones at (7, 7) and (9, 9).
  const UsedRange range = builder.finish();
  ASSERT_EQ(range.cells.size(), 1u);
  EXPECT_EQ(range.first_row, 2u);
  EXPECT_EQ(range.last_row, 2u);
  EXPECT_EQ(range.first_col, 3u);
  EXPECT_EQ(range.last_col, 3u);
}

TEST(TextLimit, CountsUtf16UnitsAndNamesCells) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"), 5u);  // a, é, 東 once, an emoji twice
  // 32,767 ASCII bytes are exactly at the limit and pass; one byte more fails.
  EXPECT_FALSE(text_too_long(std::string(32'767, 'a')));
  EXPECT_TRUE(text_too_long(std::string(32'768, 'a')));
  EXPECT_EQ(cell_name(0, 0), "A1");
  EXPECT_EQ(cell_name(11, 1), "B12");
  EXPECT_EQ(cell_name(0, 25), "Z1");
  EXPECT_EQ(cell_name(0, 26), "AA1");
  // 0-based row 1,048,575 and column 16,383 name the bottom-right cell of a sheet.
  EXPECT_EQ(cell_name(1'048'575, 16'383), "XFD1048576");
}

TEST(SharedStrings, OneBufferWithEndOffsets) {
  SharedStrings strings;
  ASSERT_TRUE(strings.push_back("ab"));
  ASSERT_TRUE(strings.push_back(""));
  // The explicit length keeps the embedded NUL, checking that lengths rather than terminators end
  // each string.
  ASSERT_TRUE(strings.push_back(std::string("c\0d", 3)));
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(strings[0], "ab");
  EXPECT_EQ(strings[1], "");
  EXPECT_EQ(strings[2], std::string("c\0d", 3));
  // Clearing must empty the table completely.
  strings.clear();
  EXPECT_EQ(strings.size(), 0u);
}

}  // namespace
}  // namespace twk_core::fileparser::xlsheet
