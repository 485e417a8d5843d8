/*
 * Tests opening XLSX workbooks and reading their first sheet, both from fixture files and from
 * packages built in memory by xlsx_parts, edited with replace_part and zipped into a temporary
 * file by write_zip. Each test checks the zero-based, row-major cells of the used range, or the
 * exact AppError that opening or reading returns. Errors come from two phases: open_workbook fails
 * with "Cannot open Excel file", and read_first_sheet fails with "Failed to read Excel rows" plus
 * the part's name. Other tests cover WorkbookLimits, the 32767-character text limit, memory use
 * and the fallback from the quick XML reader.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/fileparser/workbook.h"
#include "core/fileparser/xlsx/internal/xml_fast.h"
#include "tests/support/peak_memory.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_rows.h"
#include "tests/support/workbook_data.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::fileparser {
namespace {

using twk_test::open_first_sheet;

using twk_test::fixture;
using twk_test::open_first_sheet_data;
using twk_test::Parts;
using twk_test::TempFile;
using twk_test::write_zip;
using twk_test::xlsx_parts;

// One cell as the tests compare it: zero-based row and column, as stored in SheetCell, plus its
// typed value.
struct At {
  std::uint32_t row;
  std::uint32_t col;
  CellValue value;
};

// Keeps the range's own cell order, so comparing against an expected list also checks that cells
// come out sorted by row, then column.
std::vector<At> cells_of(const UsedRange& range) {
  std::vector<At> out;
  for (const SheetCell& c : range.cells) out.push_back({c.row, c.col, c.value});
  return out;
}

// The size check is an ASSERT so that a length mismatch stops the test before indexing; after
// that, cells are compared position by position, and the trace names the index of any that fail.
void expect_cells(const UsedRange& range, const std::vector<At>& expected) {
  const auto got = cells_of(range);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(got[i].row, expected[i].row);
    EXPECT_EQ(got[i].col, expected[i].col);
    EXPECT_EQ(got[i].value, expected[i].value);
  }
}

// The temporary file exists only for the duration of this call. An open failure is passed on
// unchanged; otherwise the result is whatever read_first_sheet gives for the first sheet under the
// same limits.
Result<FirstSheet> read_parts(const Parts& parts, const WorkbookLimits& limits = {}) {
  TempFile file("book.xlsx");
  write_zip(file.path(), parts);
  auto workbook = open_workbook(file.text(), limits);
  if (!workbook) return std::move(workbook).error();
  return read_first_sheet(**workbook);
}

// `sheet_data` is the inner content of the sheetData element in the default package that
// xlsx_parts builds.
Result<FirstSheet> read_sheet_data(const std::string& sheet_data, const WorkbookLimits& limits = {}) {
  return read_parts(xlsx_parts(sheet_data), limits);
}

// All cells sit in row 0, columns 0 to 12, in that order: date and time values arrive as serial
// numbers tagged with their kind and a false 1904 flag, while plain numbers split into IntegerCell
// and FloatCell.
TEST(XlsxReader, EveryCellKindOfAnOpenpyxlWorkbook) {
  auto sheet = open_first_sheet(fixture("kinds.xlsx"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Kinds");
  expect_cells(sheet->range, {
                                 {0, 0, SerialCell{45000, SerialKind::DateTime, false}},
                                 {0, 1, SerialCell{45000.5, SerialKind::DateTime, false}},
                                 {0, 2, SerialCell{1.260416666666667, SerialKind::Duration, false}},
                                 {0, 3, BooleanCell{true}},
                                 {0, 4, BooleanCell{false}},
                                 {0, 5, ErrorCell{"#DIV/0!"}},
                                 {0, 6, IntegerCell{42}},
                                 {0, 7, FloatCell{-2.5}},
                                 {0, 8, SerialCell{45000, SerialKind::DateTime, false}},
                                 {0, 9, FloatCell{0.25}},
                                 {0, 10, SerialCell{1.5, SerialKind::Duration, false}},
                                 {0, 11, TextCell{"text"}},
                                 {0, 12, FloatCell{1.234567890123457e16}},
                             });
}

// The hidden sheet still counts as first, and collect_sheet_names lists hidden sheets in workbook
// order.
TEST(XlsxReader, FirstSheetIsReadEvenWhenHidden) {
  auto sheet = open_first_sheet(fixture("hidden_first.xlsx"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Hidden list");
  expect_cells(sheet->range, {{0, 0, TextCell{"Email"}},
                              {0, 1, TextCell{"Name"}},
                              {1, 0, TextCell{"ann@example.com"}},
                              {1, 1, TextCell{"Ann"}}});
  auto workbook = open_workbook(fixture("hidden_first.xlsx"));
  ASSERT_TRUE(workbook.ok());
  EXPECT_EQ(collect_sheet_names(**workbook), (std::vector<std::string>{"Hidden list", "Shown"}));
}

// A first used cell at C3 gives zero-based row 2, column 2; with the last cell at E5, height is
// last_row - first_row + 1 = 4 - 2 + 1 = 3, and the same holds for width.
TEST(XlsxReader, RangeStartsAtItsFirstUsedCell) {
  // The same workbook under an .xls name: the content decides the reader.
  for (const char* name : {"offset_c3.xlsx", "really_xlsx.xls"}) {
    SCOPED_TRACE(name);
    auto sheet = open_first_sheet(fixture(name));
    ASSERT_TRUE(sheet.ok()) << sheet.error().message;
    const UsedRange& r = sheet->range;
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.first_row, 2u);
    EXPECT_EQ(r.first_col, 2u);
    EXPECT_EQ(r.last_row, 4u);
    EXPECT_EQ(r.last_col, 4u);
    EXPECT_EQ(r.height(), 3u);
    EXPECT_EQ(r.width(), 3u);
    expect_cells(r, {{2, 2, TextCell{"Email"}},
                     {2, 3, TextCell{"Count"}},
                     {3, 2, TextCell{"bob@example.com"}},
                     {3, 3, IntegerCell{5}},
                     {4, 2, TextCell{"eve@example.com"}},
                     {4, 4, FloatCell{2.5}}});
  }
}

// The same moment as serial 45000 in a 1900 workbook is stored as 45000 - 1462 = 43538, and the
// cell carries the 1904 flag as true instead of the value being shifted.
TEST(XlsxReader, DatesOfA1904WorkbookCarryTheFlag) {
  auto sheet = open_first_sheet(fixture("date1904.xlsx"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, SerialCell{45000 - 1462, SerialKind::DateTime, true}}});
}

// Absolute and relative relationship targets, sheets out of part order, rich and
// phonetic runs, inline strings, rows and cells without references, every type.
TEST(XlsxReader, HandWrittenPackage) {
  // Sheet names come out decoded, with the ampersand unescaped and non-ASCII kept as UTF-8.
  auto workbook = open_workbook(fixture("handmade.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error().message;
  EXPECT_EQ(collect_sheet_names(**workbook), (std::vector<std::string>{"Straße & Co", "Second"}));
  auto sheet = read_first_sheet(**workbook);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Straße & Co");
  expect_cells(sheet->range, {
                                 {0, 0, TextCell{"Email"}},
                                 {0, 1, TextCell{"Inline"}},
                                 {1, 0, TextCell{"rich@example.com"}},
                                 {1, 1, TextCell{"東京"}},
                                 {1, 2, TextCell{"inline"}},
                                 {3, 1, SerialCell{45000, SerialKind::DateTime, false}},
                                 {3, 2, SerialCell{1.25, SerialKind::Duration, false}},
                                 {3, 3, TextCell{"Email!"}},
                                 {4, 0, DateTextCell{"2024-02-29T10:00:00"}},
                                 {4, 1, ErrorCell{"#N/A"}},
                                 {4, 2, BooleanCell{true}},
                                 {4, 3, TextCell{"line\rbreak"}},
                             });
  // Column 0 is used only in rows 1 and 4, and column 3 only in rows 3 and 4; the bounds still
  // span from 0 to 3 across all rows.
  EXPECT_EQ(sheet->range.first_col, 0u);
  EXPECT_EQ(sheet->range.last_col, 3u);
}

// Traced through the expected cells: " 7 " is trimmed to the integer 7, "1E3" becomes the integer
// 1000, and "nan" stays text. A t="d" value that is a duration becomes DurationTextCell. H1 is
// absent, so column 7 is skipped, while I1 yields an empty text at column 8. In J1, _x005F_ stands
// for an underscore, so "_x0041_" is kept literally, and the two escapes that follow become the
// four UTF-8 bytes of the expected text. Formula cells keep only their cached value.
TEST(XlsxReader, CellsFromTheirValueText) {
  auto sheet = read_sheet_data(
      "<row r=\"1\">"
      "<c r=\"A1\"><v>9007199254740993</v></c>"   // integer text beyond double precision stays exact
      "<c r=\"B1\"><v> 7 </v></c>"
      "<c r=\"C1\"><v>1E3</v></c>"
      "<c r=\"D1\"><v>abc</v></c>"                 // not a number: kept as text
      "<c r=\"E1\"><v>nan</v></c>"
      "<c r=\"F1\" t=\"d\"><v>PT1H30M</v></c>"
      "<c r=\"G1\" t=\"b\"><v>0</v></c>"
      "<c r=\"H1\"><v></v></c>"                    // empty value: no cell
      "<c r=\"I1\" t=\"str\"><v></v></c>"          // empty formula text: an empty text
      "<c r=\"J1\" t=\"inlineStr\"><is><t>a_x005F_x0041_b_xD83D__xDE00_</t></is></c>"
      "</row><row r=\"2\">"                       // formulas with their cached results
      "<c r=\"A2\"><f>1+1</f><v>2</v></c>"
      "<c r=\"B2\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
      "<c r=\"C2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"D2\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "</row>");
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, IntegerCell{9007199254740993}},
                              {0, 1, IntegerCell{7}},
                              {0, 2, IntegerCell{1000}},
                              {0, 3, TextCell{"abc"}},
                              {0, 4, TextCell{"nan"}},
                              {0, 5, DurationTextCell{"PT1H30M"}},
                              {0, 6, BooleanCell{false}},
                              {0, 8, TextCell{""}},
                              {0, 9, TextCell{"a_x0041_b\xF0\x9F\x98\x80"}},
                              {1, 0, IntegerCell{2}},
                              {1, 1, BooleanCell{true}},
                              {1, 2, ErrorCell{"#DIV/0!"}},
                              {1, 3, TextCell{"ab"}}});
}

// B3 appears twice; the later value 4 replaces the earlier 1, and the output is row-major even
// though row 3 comes before row 1 in the part.
TEST(XlsxReader, CellsOutOfOrderAreSortedAndALaterDuplicateWins) {
  auto sheet = read_sheet_data(
      "<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>"
      "<row r=\"1\"><c r=\"C1\"><v>2</v></c><c r=\"A1\"><v>3</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><v>4</v></c></row>");
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, IntegerCell{3}}, {0, 2, IntegerCell{2}}, {2, 1, IntegerCell{4}}});
}

// Only two cells are stored, although the range covers the whole sheet. The product of height and
// width is 1048576 * 16384, so it must be computed in 64 bits, and the time bound shows that no
// grid of that size is built.
TEST(XlsxReader, FarCornerCellsStaySparse) {
  const auto started = std::chrono::steady_clock::now();
  auto sheet = read_sheet_data(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>");
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  const UsedRange& r = sheet->range;
  EXPECT_EQ(r.cells.size(), 2u);
  EXPECT_EQ(r.last_row, 1048575u);
  EXPECT_EQ(r.last_col, 16383u);
  EXPECT_EQ(r.height() * r.width(), 1048576ull * 16384ull);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A row without r follows the previous one: after r="1048575" (zero-based 1048574) comes
// zero-based 1048575, the last row a sheet has. Cells without r take columns 0, 1 and so on. One
// more unnumbered row would be row 1048577 and is refused.
TEST(XlsxReader, RowsWithoutNumbersCountUpToTheLastSheetRow) {
  const std::string last_rows =
      "<row r=\"1048575\"><c><v>1</v></c></row><row><c><v>2</v></c><c><v>3</v></c></row>";
  auto sheet = read_sheet_data(last_rows);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{1048574, 0, IntegerCell{1}}, {1048575, 0, IntegerCell{2}}, {1048575, 1, IntegerCell{3}}});

  auto too_many = read_sheet_data(last_rows + "<row><c><v>4</v></c></row>");
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().message,
            "Failed to read Excel rows: xl/worksheets/sheet1.xml: more rows than a sheet can hold");
}

// A cell that has only a style and no value makes no cell, so the range is empty with zeroed
// bounds.
TEST(XlsxReader, EmptySheetGivesAnEmptyRange) {
  auto sheet = read_sheet_data("<row r=\"2\"><c r=\"B2\" s=\"0\"/></row>");
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_TRUE(sheet->range.empty);
  EXPECT_EQ(sheet->range.first_row, 0u);
  EXPECT_EQ(sheet->range.height(), 0u);
}

// A workbook with an empty sheets list fails as NoData, not BadInput, unlike the damaged packages
// below.
TEST(XlsxReader, WorkbookWithoutSheets) {
  Parts parts = xlsx_parts("");
  twk_test::replace_part(parts, "xl/workbook.xml", twk_test::workbook_xml(""));
  auto sheet = read_parts(parts);
  ASSERT_FALSE(sheet.ok());
  EXPECT_EQ(sheet.error(), AppError("No sheets found in Excel file", ErrorKind::NoData));
}

// The padding is 64 << 20 = 67108864 bytes against a limit of 16 << 20 = 16777216, the number the
// message quotes, so inflating stops at the limit instead of at the part's real size.
TEST(XlsxReader, DecompressionBombStopsAtThePartLimit) {
  // 64 MiB of blanks inside the sheet deflate to a few tens of kilobytes.
  const std::string padding(64u << 20, ' ');
  WorkbookLimits limits;
  limits.max_part_bytes = 16u << 20;
  auto sheet = read_sheet_data("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + padding, limits);
  ASSERT_FALSE(sheet.ok());
  EXPECT_EQ(sheet.error().kind, ErrorKind::BadInput);
  EXPECT_EQ(sheet.error().message,
            "Failed to read Excel rows: part xl/worksheets/sheet1.xml inflates to more than 16777216 bytes");
}

// Eleven cells fail under max_cells = 10 and pass under 11, so the limit is inclusive.
TEST(XlsxReader, CellCountLimit) {
  std::string row = "<row r=\"1\">";
  for (int i = 0; i < 11; ++i) row += "<c><v>1</v></c>";
  row += "</row>";
  WorkbookLimits limits;
  limits.max_cells = 10;
  auto sheet = read_sheet_data(row, limits);
  ASSERT_FALSE(sheet.ok());
  EXPECT_EQ(sheet.error().message,
            "Failed to read Excel rows: xl/worksheets/sheet1.xml: the sheet holds more than 10 cells");
  limits.max_cells = 11;
  EXPECT_TRUE(read_sheet_data(row, limits).ok());

  // A shared string table longer than the cell limit is refused before the sheet is read.
  Parts parts = xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
  twk_test::replace_part(parts, "xl/sharedStrings.xml",
                        std::string("<sst xmlns=\"") + twk_test::kMainNs + "\">" +
                            "<si><t>a</t></si><si><t>b</t></si><si><t>c</t></si></sst>");
  limits.max_cells = 2;
  auto sheet_with_strings = read_parts(parts, limits);
  ASSERT_FALSE(sheet_with_strings.ok());
  EXPECT_EQ(sheet_with_strings.error().message,
            "Failed to read Excel rows: xl/sharedStrings.xml: more than 2 shared strings");
}

// The same DOCTYPE fails in the open phase when it is in xl/workbook.xml, and in the read phase
// when it is in the sheet; in the sheet it is refused before the entity &a; is used.
TEST(XlsxReader, DoctypeIsRefusedInEveryPart) {
  const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\">]>";
  {
    Parts parts = xlsx_parts("");
    twk_test::replace_part(parts, "xl/workbook.xml",
                          doctype + "<workbook xmlns=\"" + twk_test::kMainNs + "\"><sheets/></workbook>");
    auto sheet = read_parts(parts);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().message,
              "Cannot open Excel file: xl/workbook.xml: a DOCTYPE declaration is not allowed");
  }
  {
    Parts parts = xlsx_parts("");
    twk_test::replace_part(parts, "xl/worksheets/sheet1.xml",
                          doctype + "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>"
                                    "</sheetData></worksheet>");
    auto sheet = read_parts(parts);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().message,
              "Failed to read Excel rows: xl/worksheets/sheet1.xml: a DOCTYPE declaration is not allowed");
  }
}

// Each case differs from a readable sheet by one flaw: the default package has no shared string at
// index 0, XFE is one column past XFD, 1048577 is one row past the last, row numbers start at 1,
// and the cell's closing tag is missing. Every case fails as BadInput with the read-phase prefix.
TEST(XlsxReader, DamagedSheetsFailToRead) {
  struct Case {
    const char* sheet_data;
    const char* message;
  };
  const Case cases[] = {
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
       "xl/worksheets/sheet1.xml: shared string index 0 is out of range"},
      {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", "xl/worksheets/sheet1.xml: cell reference XFE1 is not valid"},
      {"<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
       "xl/worksheets/sheet1.xml: cell reference A1048577 is not valid"},
      {"<row r=\"0\"/>", "xl/worksheets/sheet1.xml: row number 0 is not valid"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></row>",
       "xl/worksheets/sheet1.xml: XML error at line 1: mismatched tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet_data);
    auto sheet = read_sheet_data(c.sheet_data);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error(), AppError(std::string("Failed to read Excel rows: ") + c.message, ErrorKind::BadInput));
  }
}

// The cases are plain text, the first half of a real workbook, a ZIP with no workbook part, a path
// that does not exist, and a directory (the temp file's parent). The last two messages carry the
// system's error text, and all of them fail as BadInput from the open phase.
TEST(XlsxReader, FilesThatCannotBeOpened) {
  TempFile text("notes.xlsx");
  text.write("just some text, no workbook");
  TempFile truncated("cut.xlsx");
  {
    const std::string bytes = twk_test::read_file(fixture("kinds.xlsx"));
    truncated.write(bytes.substr(0, bytes.size() / 2));
  }
  TempFile no_workbook("other.xlsx");
  write_zip(no_workbook.path(), {{"readme.txt", "hello"}});
  TempFile missing("missing.xlsx");

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {text.text(), "Cannot open Excel file: the file is neither an XLSX nor an XLS workbook"},
      {truncated.text(), "Cannot open Excel file: the file is not a readable ZIP archive"},
      {no_workbook.text(), "Cannot open Excel file: the file holds no workbook part (it is not an XLSX workbook)"},
      {missing.text(), "Cannot open Excel file: No such file or directory"},
      {text.path().parent_path().string(), "Cannot open Excel file: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto sheet = open_first_sheet(c.path);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error(), AppError(c.message, ErrorKind::BadInput));
  }
}

// The file name has non-ASCII characters; the test passes if the path reaches the file intact and
// its single cell is read.
TEST(XlsxReader, NonAsciiPath) {
  TempFile file("Übersicht – März.xlsx");
  write_zip(file.path(), xlsx_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  auto sheet = open_first_sheet(file.text());
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->range.cells.size(), 1u);
}

// Only the sheet name and the cell count are compared between the two entry points, not the cell
// values.
TEST(XlsxReader, InMemoryEntryPointMatchesTheFileRead) {
  const std::string bytes = twk_test::read_file(fixture("handmade.xlsx"));
  auto from_memory = open_first_sheet_data(bytes);
  auto from_file = open_first_sheet(fixture("handmade.xlsx"));
  ASSERT_TRUE(from_memory.ok()) << from_memory.error().message;
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_memory->name, from_file->name);
  EXPECT_EQ(cells_of(from_memory->range).size(), cells_of(from_file->range).size());
}

// Replaces the shared strings part with an sst element holding `items` exactly as given.
Parts parts_with_strings(const std::string& sheet_data, const std::string& items) {
  Parts parts = xlsx_parts(sheet_data);
  twk_test::replace_part(parts, "xl/sharedStrings.xml",
                        std::string("<sst xmlns=\"") + twk_test::kMainNs + "\">" + items + "</sst>");
  return parts;
}

// `text` is inserted unescaped, so callers pass text that needs no XML escaping.
std::string inline_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Texts are counted in UTF-16 code units, as spreadsheet programs count them:
// an emoji counts twice, an escape once.
TEST(XlsxReader, TextsOfAtMost32767CharactersAreRead) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string longest[] = {std::string(32'767, 'a'), repeat(emoji, 16'383) + "a", repeat("\xC3\xA9", 32'767)};
  for (const std::string& text : longest) {
    auto sheet = read_sheet_data("<row r=\"1\">" + inline_cell("A1", text) + "</row>");
    ASSERT_TRUE(sheet.ok()) << sheet.error().message;
    expect_cells(sheet->range, {{0, 0, TextCell{text}}});
  }
  // 32,767 escaped CRs: seven bytes each in the part, one character each.
  auto escaped = read_parts(parts_with_strings("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                               "<si><t>" + repeat("_x000D_", 32'767) + "</t></si>"));
  ASSERT_TRUE(escaped.ok()) << escaped.error().message;
  expect_cells(escaped->range, {{0, 0, TextCell{std::string(32'767, '\r')}}});
}

// Each case reaches 32768 units by a different route: 20000 + 12768 letters across two runs; 16384
// emoji at two units each; and, in the shared string, 32000 letters plus 768 escapes of one
// character each. Shared strings fail with their own message, which names no cell.
TEST(XlsxReader, ALongerTextMakesTheWorkbookUnreadable) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string sheet_part = "Failed to read Excel rows: xl/worksheets/sheet1.xml: ";
  const std::string too_long = sheet_part + "cell B2 holds a text longer than 32767 characters";
  struct Case {
    const char* what;
    Parts parts;
    std::string message;
  };
  const Case cases[] = {
      {"inline text", xlsx_parts("<row r=\"2\">" + inline_cell("B2", std::string(32'768, 'a')) + "</row>"),
       too_long},
      {"inline runs", xlsx_parts("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><r><t>" + std::string(20'000, 'a') +
                                 "</t></r><r><t>" + std::string(12'768, 'b') + "</t></r></is></c></row>"),
       too_long},
      {"emoji", xlsx_parts("<row r=\"2\">" + inline_cell("B2", repeat(emoji, 16'384)) + "</row>"), too_long},
      {"formula text", xlsx_parts("<row r=\"2\"><c r=\"B2\" t=\"str\"><v>" + std::string(32'768, 'a') + "</v></c></row>"),
       too_long},
      // 8 MiB in one cell: refused while it arrives, long before it is whole.
      {"huge cell", xlsx_parts("<row r=\"2\">" + inline_cell("B2", std::string(8u << 20, 'a')) + "</row>"), too_long},
      {"shared string",
       parts_with_strings("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                          "<si><t>a</t></si><si><r><t>" + std::string(32'000, 'a') + "</t></r><r><t>" +
                              repeat("_x0041_", 768) + "</t></r></si>"),
       "Failed to read Excel rows: xl/sharedStrings.xml: a shared string is longer than 32767 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = read_parts(c.parts);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error(), AppError(c.message, ErrorKind::BadInput));
  }
}

// 2 million empty shared strings deflate to a few kilobytes; held as one
// buffer and offsets they take 8 MiB, not 64 MiB of empty std::strings.
TEST(XlsxReader, ManyEmptySharedStringsStayCompact) {
  const Parts parts = parts_with_strings("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1999999</v></c></row>",
                                         repeat("<si/>", 1'999'999) + "<si><t>last</t></si>");
  TempFile file("strings.xlsx");
  write_zip(file.path(), parts);
  Result<FirstSheet> sheet = AppError("not read", ErrorKind::BadInput);
  const std::optional<long> growth = twk_test::peak_memory_growth_mib([&] { sheet = open_first_sheet(file.text()); });
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, TextCell{"last"}}});
  if (growth) {
    EXPECT_LT(*growth, 32) << "MiB";
  }
}

// Elements nested `depth` deep, each declaring `per_tag` namespace prefixes,
// around `uses` empty elements named with the first prefix declared: in the
// quick reader each such name used to be looked up among every prefix in scope.
std::string nested_prefixes(int depth, int per_tag, int uses) {
  std::string out;
  for (int d = 0; d < depth; ++d) {
    out += "<ext";
    for (int j = 0; j < per_tag; ++j) {
      const std::string id = std::to_string(d) + "_" + std::to_string(j);
      out += " xmlns:p" + id + "=\"urn:x:" + id + "\"";
    }
    out += ">";
  }
  out += repeat("<p0_0:e/>", static_cast<std::size_t>(uses));
  for (int d = 0; d < depth; ++d) out += "</ext>";
  return out;
}

// Whether the quick reader reads this part to its end by itself.
bool read_quickly(const std::string& xml) {
  struct Ignore final : xlsx::internal::XmlHandler {
    void start(std::string_view, const xlsx::internal::XmlAttributes&) override {}
    void end(std::string_view) override {}
  } ignore;
  xlsx::internal::FastXml fast(ignore, "part");
  fast.feed(xml.data(), xml.size());
  return fast.finish() == xlsx::internal::FastXml::Status::Done;
}

// A sheet or shared strings part with more namespace prefixes in scope than
// the quick reader keeps goes to expat, wherever the declarations stand
// (before the cells, after them, in the strings): the cells are those of the
// same workbook without them.
TEST(XlsxReader, PartsWithManyPrefixesInScopeAreReadByExpatAlike) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>2.5</v></c>"
      "<c r=\"C2\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>3</v></c><c r=\"B3\" t=\"b\"><v>1</v></c></row>";
  const std::string items = "<si><t>Email</t></si><si><t>Score</t></si><si><t>ann@example.com</t></si>"
                            "<si><t>bob@example.org</t></si>";
  const auto sheet = [&](const std::string& before, const std::string& after) {
    return std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + twk_test::kMainNs + "\">" + before +
           "<sheetData>" + rows + "</sheetData>" + after + "</worksheet>";
  };
  const auto strings = [&](const std::string& after) {
    return std::string("<sst xmlns=\"") + twk_test::kMainNs + "\">" + items + after + "</sst>";
  };
  const auto package = [&](const std::string& sheet_xml, const std::string& strings_xml) {
    Parts parts = xlsx_parts("");
    twk_test::replace_part(parts, "xl/worksheets/sheet1.xml", sheet_xml);
    twk_test::replace_part(parts, "xl/sharedStrings.xml", strings_xml);
    return parts;
  };

  ASSERT_TRUE(read_quickly(sheet("", "")));
  ASSERT_TRUE(read_quickly(strings("")));
  auto plain = read_parts(package(sheet("", ""), strings("")));
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  ASSERT_EQ(plain->range.cells.size(), 7u);

  // 250 levels with 63 declarations each and 2000 uses of the first prefix.
  const std::string many = "<extLst>" + nested_prefixes(250, 63, 2000) + "</extLst>";
  const std::pair<const char*, Parts> hostile[] = {
      {"after the cells", package(sheet("", many), strings(""))},
      {"before the cells", package(sheet(many, ""), strings(""))},
      {"in the shared strings", package(sheet("", ""), strings(many))},
  };
  for (const auto& [where, parts] : hostile) {
    SCOPED_TRACE(where);
    // Only the parts that hold the added declarations must be rejected by the quick reader; the
    // remaining parts are not checked here.
    for (const auto& [name, xml] : parts) {
      if (xml.find("xmlns:p0_0") != std::string::npos) {
        EXPECT_FALSE(read_quickly(xml)) << name;
      }
    }
    auto sheet_read = read_parts(parts);
    ASSERT_TRUE(sheet_read.ok()) << sheet_read.error().message;
    // Counts are compared first so that a mismatch fails clearly before expect_cells compares the
    // cells one by one.
    EXPECT_EQ(cells_of(sheet_read->range).size(), cells_of(plain->range).size());
    expect_cells(sheet_read->range, cells_of(plain->range));
  }
}

}  // namespace
}  // namespace twk_core::fileparser
