
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>

#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_rows.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::fileparser {
namespace {

using twk_test::cell_text;
using twk_test::collect_row_texts;
using twk_test::read_excel_rows;

// The texts of one range row, without the empty texts at its end: the rule
// that collect_row_texts applies to a whole sparse range, row by row.
Row row_texts(std::span<const CellValue> cells) {
  Row row;
  row.reserve(cells.size());
  for (const CellValue& c : cells) row.push_back(cell_text(c));
  while (!row.empty() && row.back().empty()) row.pop_back();
  return row;
}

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
  EXPECT_EQ(cell_text(FloatCell{5e-324}).substr(0, 4), "0.00");
}

// Whole numbers from 2^53 up: the shortest digits that read back as the same
// double, padded with zeros, not the double's exact binary value.
TEST(CellText, LargeWholeNumbersKeepTheirShortestDigits) {
  struct Case {
    double value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1e23, "1" + std::string(23, '0')},
      {-1e23, "-1" + std::string(23, '0')},
      {1.5e300, "15" + std::string(299, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {9007199254740994.0, "9007199254740994"},                          // 2^53 + 2, exact
      {1180591620717411303424.0, "1180591620717411300000"},              // 2^70
      {123456789012345678901234567890.0, "123456789012345680000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(FloatCell{c.value}), c.want) << c.want;
}

// Every other double keeps the text it had: what the fixed notation of the
// standard library gives, which is already the shortest below 2^53.
TEST(CellText, ValuesBelowTwoToThe53KeepTheFixedNotationText) {
  const auto fixed = [](double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  };
  std::mt19937_64 random(53);
  for (int i = 0; i < 100000; ++i) {
    // Any bit pattern (mostly tiny or huge values), and decimal-looking values
    // such as prices and measurements.
    const std::uint64_t bits = random();
    double any = 0;
    std::memcpy(&any, &bits, sizeof any);
    const double decimal = static_cast<double>(static_cast<std::int64_t>(bits >> 11) - (std::int64_t{1} << 52)) /
                           std::pow(10.0, static_cast<double>(bits % 17));
    for (double v : {any, decimal}) {
      if (!std::isfinite(v) || std::fabs(v) >= 9007199254740992.0) continue;
      ASSERT_EQ(cell_text(FloatCell{v}), fixed(v)) << bits;
    }
  }
  for (double v : {0.0, -0.0, 0.5, 1.0, 99.99, 1e-5, 123456.789, 4503599627370495.5, 9007199254740991.0}) {
    EXPECT_EQ(cell_text(FloatCell{v}), fixed(v)) << v;
  }
}

TEST(RowTexts, DropsEmptyTextsAtTheEnd) {
  const std::vector<CellValue> mixed = {TextCell{"a@x.org"}, SerialCell{45000, SerialKind::DateTime, false},
                                        EmptyCell{}};
  EXPECT_EQ(row_texts(mixed), (Row{"a@x.org"}));
  const std::vector<CellValue> inner = {EmptyCell{}, IntegerCell{1}, BooleanCell{false}};
  EXPECT_EQ(row_texts(inner), (Row{"", "1"}));
  const std::vector<CellValue> dates = {SerialCell{1, SerialKind::DateTime, false}, DateTextCell{"x"}};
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
  Result<Rows> rows = collect_row_texts(r);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  EXPECT_EQ(*rows, (Rows{{"Email", "Name"}, {"a@x.org", "", "2.5"}, {}, {"", "", "7"}}));
  EXPECT_TRUE(collect_row_texts(UsedRange{})->empty());
}

// The rows' texts are counted with the gaps between their cells: a cell in
// column A and one in column XFD make a row of 16,384 texts.
TEST(CollectRowTexts, TextsTheRowsWouldSpanCountAgainstTheCellLimit) {
  UsedRange r;
  r.empty = false;
  r.last_row = 2;
  r.last_col = 9;
  r.cells = {{0, 0, TextCell{"a"}}, {0, 9, IntegerCell{1}},  // 10 texts
             {1, 4, FloatCell{0.5}},                          // 5 texts
             {2, 0, TextCell{"b"}}, {2, 9, BooleanCell{true}}};  // 1 text: the boolean gives none
  ASSERT_TRUE(collect_row_texts(r, 16).ok());
  Result<Rows> refused = collect_row_texts(r, 15);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            AppError("Failed to read Excel rows: the sheet's rows span more than 15 cells", ErrorKind::BadInput));

  // 20,000 rows with cells in A and XFD: 40,000 stored cells, 327,680,000 texts.
  UsedRange wide;
  wide.empty = false;
  wide.last_row = 19'999;
  wide.last_col = 16'383;
  for (std::uint32_t row = 0; row < 20'000; ++row) {
    wide.cells.push_back({row, 0, TextCell{"a@x.org"}});
    wide.cells.push_back({row, 16'383, IntegerCell{1}});
  }
  Result<Rows> sparse = collect_row_texts(wide);
  ASSERT_FALSE(sparse.ok());
  EXPECT_EQ(sparse.error().message, "Failed to read Excel rows: the sheet's rows span more than 50000000 cells");
}

// A 100 KB workbook with cells in A and XFD on 10,000 rows would make 163
// million texts; it is refused before any row is built.
TEST(ReadExcelRows, ASparseWorkbookIsRefusedBeforeItsRowsAreBuilt) {
  std::string data;
  for (int r = 1; r <= 10'000; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"XFD" + n + "\"><v>2</v></c></row>";
  }
  twk_test::TempFile file("sparse.xlsx");
  twk_test::write_zip(file.path(), twk_test::xlsx_parts(data));
  Result<Rows> rows = Rows{};
  const std::optional<long> growth = twk_test::peak_memory_growth_mib([&] { rows = read_excel_rows(file.text()); });
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), AppError("Failed to read Excel rows: the sheet's rows span more than 50000000 cells",
                                   ErrorKind::BadInput));
  if (growth) {
    EXPECT_LT(*growth, 64) << "MiB";
  }
}

}  // namespace
}  // namespace twk_core::fileparser
