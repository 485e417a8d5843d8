/*
 * Checks column letters and A1 cell names against known pairs, including the first and last name
 * of each letter count.
 */
#include "core/fileparser/workbook_common/cell_name.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(CellName, ColumnNames) {
  // Each pair straddles a point where the letter count grows: 25 to 26 gives "Z" to "AA", 701 to
  // 702 gives "ZZ" to "AAA".
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {{0, "A"},    {25, "Z"},    {26, "AA"},
                                                                    {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [col, name] : cases) {
    std::string out;
    append_column_name(out, col);
    EXPECT_EQ(out, name);
  }
}

TEST(CellName, CellNames) {
  EXPECT_EQ(cell_name(0, 0), "A1");
  EXPECT_EQ(cell_name(11, 1), "B12");
  EXPECT_EQ(cell_name(0, 25), "Z1");
  EXPECT_EQ(cell_name(0, 26), "AA1");
  // Rows are 0-based, so row 1,048,575 prints as 1048576.
  EXPECT_EQ(cell_name(1'048'575, 16'383), "XFD1048576");
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
