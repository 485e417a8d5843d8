// The first read and the extraction of workbooks stream their cells; what
// they give must be what the whole used range gives: the rows of
// read_excel_rows, analysed by analyze_rows and extracted by extract_column.
// Random sheets cover ranges that start right of column A, cells further left
// further down, gaps, rows beyond the analysed head, cells out of order and
// positions given twice.
#include <gtest/gtest.h>

#include <random>

#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "core/fileparser/sheet_visitor.h"
#include "core/fileparser/source.h"
#include "core/fileparser/workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_reads.h"
#include "tests/support/whole_rows.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::fileparser {
namespace {

using twk_test::read_excel_rows;

using twk_test::analyze_rows;
using twk_test::extract_column;
using twk_test::Parts;

// The first read as it was made from the whole range.
FileAnalysis analysis_of_range(const std::string& path) {
  Result<Rows> rows = read_excel_rows(path);
  if (!rows) {
    FileAnalysis a;
    if (!rows.error().message.starts_with("Cannot open Excel file:")) a.file_name = std::string(file_name_of(path));
    a.error = rows.error();
    return a;
  }
  if (rows->empty()) {
    FileAnalysis a;
    a.file_name = std::string(file_name_of(path));
    a.error = AppError("No data found in file", ErrorKind::NoData);
    return a;
  }
  return analyze_rows(path, *rows, std::string());
}

ParsedEmails extraction_of_range(const std::string& path, const ParseOptions& options) {
  Result<Rows> rows = read_excel_rows(path);
  if (!rows) {
    ParsedEmails p;
    p.error = rows.error();
    return p;
  }
  return extract_column(*rows, options.email_column, options.has_header);
}

TEST(SheetStream, FirstReadAndExtractionGiveWhatTheWholeRangeGives) {
  std::mt19937 rng(7);
  twk_test::TempFile file("stream.xlsx");
  int out_of_order = 0;
  for (int k = 0; k < 160; ++k) {
    const bool disorder = k % 4 == 3;
    twk_test::write_zip(file.path(), twk_test::parts_with_texts(twk_test::random_sheet_data(rng, disorder)));
    SCOPED_TRACE(k);
    ASSERT_EQ(analyze_file(file.text()), analysis_of_range(file.text()));
    for (const std::int32_t column : {-1, 0, 1, 2, 4}) {
      for (const bool header : {false, true}) {
        const ParseOptions options{column, std::nullopt, header};
        ASSERT_EQ(parse_file(file.text(), options), extraction_of_range(file.text(), options))
            << "column " << column << " header " << header;
      }
    }
    out_of_order += disorder;
  }
  EXPECT_EQ(out_of_order, 40);
}

// A visitor that notes what it is handed.
struct Noting final : SheetVisitor {
  void cell(std::uint32_t row, std::uint32_t col, const CellView& value) override {
    seen.push_back({row, col, value.value()});
  }
  void restart() override {
    seen.clear();
    ++restarts;
  }
  std::vector<SheetCell> seen;
  int restarts = 0;
};

TEST(SheetStream, CellsOutOfOrderAreHandedOverAgainSorted) {
  twk_test::TempFile file("order.xlsx");
  twk_test::write_zip(file.path(), twk_test::parts_with_texts("<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c></row>"
                                   "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"A2\"><v>4</v></c></row>"));
  Noting noting;
  ASSERT_TRUE(visit_first_sheet(file.text(), noting).ok());
  EXPECT_EQ(noting.restarts, 1);
  ASSERT_EQ(noting.seen.size(), 3u);
  EXPECT_EQ(noting.seen[0].value, CellValue{IntegerCell{1}});
  EXPECT_EQ(noting.seen[1].value, CellValue{IntegerCell{2}});
  EXPECT_EQ(noting.seen[2].value, CellValue{IntegerCell{4}});  // the last of two at one position

  twk_test::write_zip(file.path(), twk_test::parts_with_texts("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"));
  Noting in_order;
  ASSERT_TRUE(visit_first_sheet(file.text(), in_order).ok());
  EXPECT_EQ(in_order.restarts, 0);
  EXPECT_EQ(in_order.seen.size(), 2u);
}

}  // namespace
}  // namespace twk_core::fileparser
