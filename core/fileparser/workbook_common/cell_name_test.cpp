#include "core/fileparser/workbook_common/cell_name.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(CellName, ColumnNames) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {{0, "A"},    {25, "Z"},    {26, "AA"},
                                                                    {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [col, name] : cases) {
    std::string out;
    append_column_name(out, col);
    EXPECT_EQ(out, name);
  }
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
