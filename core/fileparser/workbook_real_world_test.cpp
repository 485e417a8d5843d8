#include <gtest/gtest.h>

#include "core/fileparser/workbook.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_rows.h"

namespace twk_core::fileparser {
namespace {

using twk_test::open_first_sheet;
using twk_test::read_excel_rows;

using twk_test::fixture;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One list as users keep it (hyperlinks, a merged cell, formulas filled down,
// a date-time, a percentage, a number kept as text, a long text of emoji, the
// 1900 leap-year serial, formatting far below the data), saved by LibreOffice
// as XLS and as XLSX: both read to the same cells, and to what was written.
TEST(RealWorldWorkbooks, XlsAndXlsxOfOneListReadAlike) {
  const std::vector<SheetCell> expected = {
      {0, 0, TextCell{"Email"}},
      {0, 1, TextCell{"When"}},
      {0, 2, TextCell{"Share"}},
      {0, 3, TextCell{"Zip"}},
      {0, 4, TextCell{"Note"}},
      {1, 0, TextCell{"ann@example.com"}},
      {1, 1, SerialCell{45351.5, SerialKind::DateTime, false}},
      {1, 2, FloatCell{0.125}},
      {1, 3, TextCell{"01234"}},
      // A surrogate pair of this text is cut by the XLS record boundary.
      {1, 4, TextCell{repeat("\u00e9\U0001F600", 3000) + "end"}},
      {2, 0, TextCell{"bob@example.com"}},
      {2, 1, SerialCell{60, SerialKind::DateTime, false}},
      {2, 2, FloatCell{1234.5}},
      {2, 3, IntegerCell{5}},
      {2, 4, IntegerCell{10}},
      {3, 0, TextCell{"cy@example.com"}},
      {3, 2, TextCell{"merged"}},
      {4, 0, IntegerCell{5}},
      {4, 1, IntegerCell{50}},
      {5, 0, IntegerCell{6}},
      {5, 1, IntegerCell{60}},
      {6, 0, IntegerCell{7}},
      {6, 1, IntegerCell{70}},
      {7, 0, IntegerCell{8}},
      {7, 1, IntegerCell{80}},
      {8, 0, SerialCell{0.25, SerialKind::DateTime, false}},
      {8, 1, SerialCell{1.25, SerialKind::Duration, false}},
      {8, 2, BooleanCell{true}},
      {8, 3, ErrorCell{"#DIV/0!"}},
  };
  for (const char* name : {"real_world.xls", "real_world.xlsx"}) {
    SCOPED_TRACE(name);
    auto sheet = open_first_sheet(fixture(name));
    ASSERT_TRUE(sheet.ok()) << sheet.error().message;
    EXPECT_EQ(sheet->name, "Kunden");
    EXPECT_EQ(sheet->range.first_row, 0u);
    EXPECT_EQ(sheet->range.first_col, 0u);
    EXPECT_EQ(sheet->range.last_row, 8u);  // the formatted cells H20 and J30 hold nothing
    EXPECT_EQ(sheet->range.last_col, 4u);
    ASSERT_EQ(sheet->range.cells.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("cell " + std::to_string(i));
      EXPECT_EQ(sheet->range.cells[i].row, expected[i].row);
      EXPECT_EQ(sheet->range.cells[i].col, expected[i].col);
      EXPECT_EQ(sheet->range.cells[i].value, expected[i].value);
    }
    auto rows = read_excel_rows(fixture(name));
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    ASSERT_EQ(rows->size(), 9u);
    EXPECT_EQ((*rows)[3], (Row{"cy@example.com", "", "merged"}));
    EXPECT_EQ((*rows)[8], Row{});  // time, duration, boolean and error give no text
  }
}

TEST(RealWorldWorkbooks, AnEmptyFirstSheetIsStillTheOneRead) {
  auto sheet = open_first_sheet(fixture("empty_first.xls"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Leer");
  EXPECT_TRUE(sheet->range.empty);
  EXPECT_TRUE(sheet->range.cells.empty());
}

}  // namespace
}  // namespace twk_core::fileparser
