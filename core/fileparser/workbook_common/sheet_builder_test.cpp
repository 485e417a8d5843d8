/*
 * Tests the sheet builder across a block boundary and with empty values.
 */
#include "core/fileparser/workbook_common/sheet_builder.h"

#include <gtest/gtest.h>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(SheetBuilder, JoinsItsBlocksInOrder) {
  // More cells than one block holds.
  constexpr std::uint32_t kCells = (1u << 20) + 3;
  // The limit equals the cell count, so every add succeeds and exactly the next one fails.
  SheetBuilder builder(kCells);
  bool added = true;
  // Four cells per row in columns 1 to 4, in order; add sits left of && so it still runs after any
  // failure.
  for (std::uint32_t i = 0; i < kCells; ++i) added = builder.add(i / 4, i % 4 + 1, IntegerCell{i}) && added;
  ASSERT_TRUE(added);
  EXPECT_FALSE(builder.add(kCells, 0, IntegerCell{0}));  // one past the limit

  const UsedRange range = builder.finish();
  ASSERT_EQ(range.cells.size(), kCells);
  // Cell i holds the value i, so sampling every 4099th cell shows the joined blocks kept read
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
  // A limit of one still accepts the two empty adds, because empty values are dropped before
  // counting.
  SheetBuilder builder(1);
  ASSERT_TRUE(builder.add(7, 7, EmptyCell{}));
  ASSERT_TRUE(builder.add(2, 3, BooleanCell{true}));
  ASSERT_TRUE(builder.add(9, 9, EmptyCell{}));
  // Bounds come from the single stored cell, not from the empty ones at (7, 7) and (9, 9).
  const UsedRange range = builder.finish();
  ASSERT_EQ(range.cells.size(), 1u);
  EXPECT_EQ(range.first_row, 2u);
  EXPECT_EQ(range.last_row, 2u);
  EXPECT_EQ(range.first_col, 3u);
  EXPECT_EQ(range.last_col, 3u);
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
