/*
 * Tests of the XLS reader. Fixture workbooks and hand-built BIFF8 streams, wrapped in compound
 * files, are opened and their first sheet's used range is compared cell by cell. The small
 * builders below turn cell addresses and values into record bytes, and read_stream wraps a
 * finished stream for an in-memory read. Hostile inputs must fail with an exact message and
 * ErrorKind::BadInput. Two tests bound peak memory growth, and the last checks that reading a file
 * by its path gives the same result as reading the same bytes from memory.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/fileparser/workbook.h"
#include "core/fileparser/xls/xls_reader.h"
#include "tests/support/biff_builder.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_rows.h"
#include "tests/support/workbook_data.h"

namespace twk_core::fileparser {
namespace {

using twk_test::open_first_sheet;

using twk_test::biff;
using twk_test::biff_stream;
using twk_test::cell_head;
using twk_test::compound_file;
using twk_test::fixture;
using twk_test::open_first_sheet_data;
using twk_test::put16;
using twk_test::put32;
using twk_test::put_f64;

// One expected cell: zero-based row and column with its value, matched by position against the
// range's cell list.
struct At {
  std::uint32_t row;
  std::uint32_t col;
  CellValue value;
};

// Checks only the first expected.size() cells, in the order the range holds them, so a range may
// hold more cells than listed. The ASSERT stops the test before indexing past a shorter list, and
// SCOPED_TRACE names the failing index.
void expect_cells(const UsedRange& range, const std::vector<At>& expected) {
  ASSERT_GE(range.cells.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(range.cells[i].row, expected[i].row);
    EXPECT_EQ(range.cells[i].col, expected[i].col);
    EXPECT_EQ(range.cells[i].value, expected[i].value);
  }
}

// Concatenates s n times; n of zero or less gives an empty string. It builds long multi-byte texts
// such as 9000 copies of a two-byte UTF-8 character.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The first sheet in workbook order is the one read, here "Versteckt", although it is not the
// second, visible "Other".
TEST(XlsReader, XlwtWorkbookWithHiddenFirstSheet) {
  auto workbook = open_workbook(fixture("basic.xls"));
  ASSERT_TRUE(workbook.ok()) << workbook.error().message;
  EXPECT_EQ(collect_sheet_names(**workbook), (std::vector<std::string>{"Versteckt", "Other"}));
  auto sheet = read_first_sheet(**workbook);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Versteckt");
  const UsedRange& r = sheet->range;
  EXPECT_EQ(r.first_row, 2u);
  EXPECT_EQ(r.first_col, 2u);
  EXPECT_EQ(r.last_row, 309u);
  EXPECT_EQ(r.last_col, 4u);
  // Fifteen cells in rows 2 to 9, then 300 address cells from row 10 to row 309, which is why
  // last_row is 309.
  ASSERT_EQ(r.cells.size(), 15u + 300u);
  expect_cells(r, {
                      {2, 2, TextCell{"Email"}},
                      {2, 3, TextCell{"Name"}},
                      {3, 2, TextCell{"zoë@example.com"}},
                      {3, 3, TextCell{"Zoë Δ"}},
                      {4, 2, IntegerCell{7}},
                      {4, 3, FloatCell{2.5}},
                      {4, 4, FloatCell{123456789.125}},
                      {5, 2, BooleanCell{true}},
                      {5, 3, BooleanCell{false}},
                      {5, 4, ErrorCell{"#DIV/0!"}},
                      {6, 2, SerialCell{45000, SerialKind::DateTime, false}},
                      {6, 3, SerialCell{1.25, SerialKind::Duration, false}},
                      {6, 4, FloatCell{0.5}},
                      // Shared strings split over CONTINUE records inside their characters.
                      {9, 2, TextCell{std::string(9000, 'a')}},
                      {9, 3, TextCell{repeat("Ж", 9000)}},
                      {10, 2, TextCell{"user0000@example.com"}},
                  });
  // The last address, user0299, sits in row 10 + 299 = 309, the last row of the range.
  EXPECT_EQ(r.cells.back().value, CellValue(TextCell{"user0299@example.com"}));
}

// Formula cells are read from their cached results: a formula giving an empty text still yields
// TextCell{""} rather than no cell.
TEST(XlsReader, CachedFormulaResultsFromLibreOffice) {
  auto sheet = open_first_sheet(fixture("formulas.xls"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Formeln");
  ASSERT_EQ(sheet->range.cells.size(), 8u);
  expect_cells(sheet->range, {
                                 {0, 0, TextCell{"ann"}},
                                 {0, 1, TextCell{"ann@example.com"}},
                                 {0, 2, IntegerCell{5}},
                                 {0, 3, BooleanCell{true}},
                                 {0, 4, ErrorCell{"#DIV/0!"}},
                                 {0, 5, TextCell{""}},
                                 {0, 6, SerialCell{45000, SerialKind::DateTime, false}},
                                 {0, 7, FloatCell{0.75}},
                             });
}

// The serial stays 45000; only SerialCell's third field reports the 1904 date system.
TEST(XlsReader, DatesOfA1904Workbook) {
  auto sheet = open_first_sheet(fixture("date1904.xls"));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  ASSERT_EQ(sheet->range.cells.size(), 1u);
  EXPECT_EQ(sheet->range.cells[0].value, CellValue(SerialCell{45000, SerialKind::DateTime, true}));
}

// An RK record (0x027E): cell header then a 32-bit RK value. In the RK form, bit 1 marks an
// integer in the upper 30 bits, bit 0 means divide by 100, and otherwise the upper bits are the
// high half of a double.
std::string rk_record(std::uint16_t row, std::uint16_t col, std::uint32_t rk) {
  std::string body = cell_head(row, col);
  put32(body, rk);
  return biff(0x027E, body);
}

// A NUMBER record (0x0203): cell header then an 8-byte double. A whole value comes back as an
// IntegerCell, as the tests below expect.
std::string number_record(std::uint16_t row, std::uint16_t col, double value) {
  std::string body = cell_head(row, col);
  put_f64(body, value);
  return biff(0x0203, body);
}

// A FORMULA record whose cached result says "string follows".
std::string string_formula(std::uint16_t row, std::uint16_t col) {
  // The eight result bytes end in 0xFFFF, so they hold no double; a first byte of 0 marks a text
  // result whose value comes in the following STRING record.
  std::string body = cell_head(row, col) + std::string("\0\0\0\0\0\0\xFF\xFF", 8);
  body.append(6, '\0');  // flags, chn
  put16(body, 0);         // empty formula
  return biff(0x0006, body);
}

// Body of a short string: 16-bit character count, then an option byte of 0 meaning one byte per
// character, so "caf\xE9" reads as "café".
std::string string_body(const std::string& latin1) {
  std::string body;
  put16(body, static_cast<std::uint32_t>(latin1.size()));
  body.push_back(0);
  return body + latin1;
}

// Wraps a BIFF stream in a compound file under the given directory name and reads its first sheet
// from memory.
Result<FirstSheet> read_stream(const std::string& stream, const WorkbookLimits& limits = {},
                               const std::string& name = "Workbook") {
  return open_first_sheet_data(compound_file(name, stream), limits);
}

TEST(XlsReader, CellRecordsOfAHandBuiltSheet) {
  // A MULRK body: row and column of the first cell (the first four bytes of the cell header), then
  // an xf and RK value per cell, then the last column. Two entries starting at column 1 give
  // columns 1 and 2.
  std::string mulrk = cell_head(1, 1).substr(0, 4);
  put16(mulrk, 0);
  put32(mulrk, (5u << 2) | 2u);  // integer 5
  put16(mulrk, 0);
  put32(mulrk, (1234u << 2) | 3u);  // integer 1234 / 100
  put16(mulrk, 2);
  const std::string label = biff(0x0204, cell_head(2, 0) + string_body("caf\xE9"));
  // A chart substream nested inside the worksheet; its NUMBER at (9, 9) must not become a cell,
  // and the eight expected cells hold none there.
  const std::string chart = twk_test::biff_bof(0x0600, 0x0020) + number_record(9, 9, 1) + biff(0x000A, "");
  // 0x3FF00000 has both low bits clear, so it is the top half of the double 1.0. -7 << 2 keeps the
  // sign in the upper 30 bits. The row 3 formula still gets its STRING although a 0x04BC record
  // comes between.
  const std::string records =
      rk_record(0, 0, 0x3FF00000u) +            // 1.0 as the top bits of a double
      rk_record(0, 1, static_cast<std::uint32_t>(-7 << 2) | 2u) + biff(0x00BD, mulrk) + label + chart +
      string_formula(3, 0) + biff(0x04BC, std::string(10, '\0')) + biff(0x0207, string_body("from formula")) +
      string_formula(4, 0) + number_record(4, 1, 0.5) +  // its STRING never comes: no cell
      biff(0x0207, string_body("stray")) +                // a STRING after no formula: ignored
      number_record(65535, 255, 2);
  auto sheet = read_stream(biff_stream(records));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Sheet");
  // Eight cells: the chart's cell, the row 4 formula that never receives its STRING and the stray
  // STRING add none.
  ASSERT_EQ(sheet->range.cells.size(), 8u);
  expect_cells(sheet->range, {
                                 {0, 0, IntegerCell{1}},
                                 {0, 1, IntegerCell{-7}},
                                 {1, 1, IntegerCell{5}},
                                 {1, 2, FloatCell{12.34}},
                                 {2, 0, TextCell{"café"}},
                                 {3, 0, TextCell{"from formula"}},
                                 {4, 1, FloatCell{0.5}},
                                 {65535, 255, IntegerCell{2}},
                             });
}

// NaN or infinity in a number record would reach the cleaned copy as a number
// no spreadsheet can hold; the reader turns it into a number error.
TEST(XlsReader, NonFiniteNumbersBecomeNumberErrors) {
  // A FORMULA record whose cached result is infinity as a plain double, followed by six bytes and
  // a zero formula length.
  std::string formula = cell_head(1, 0);
  const double inf = std::numeric_limits<double>::infinity();
  put_f64(formula, inf);
  formula.append(6, '\0');
  put16(formula, 0);
  const std::string records = number_record(0, 0, std::numeric_limits<double>::quiet_NaN()) +
                              number_record(0, 1, -inf) + biff(0x0006, formula) + number_record(1, 1, 4);
  auto sheet = read_stream(biff_stream(records));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  ASSERT_EQ(sheet->range.cells.size(), 4u);
  expect_cells(sheet->range, {{0, 0, ErrorCell{"#NUM!"}},
                              {0, 1, ErrorCell{"#NUM!"}},
                              {1, 0, ErrorCell{"#NUM!"}},
                              {1, 1, IntegerCell{4}}});
}

// Changing the worksheet BOF's kind from 0x0010 to 0x0020 makes the first sheet a chart; its
// number and label records must not be read as cells, while the sheet keeps its name.
TEST(XlsReader, AChartSheetFirstGivesAnEmptyRange) {
  // The chart's cached series values are number and label records.
  std::string stream = biff_stream(number_record(0, 0, 7) + biff(0x0204, cell_head(1, 0) + string_body("a@b.example")));
  const std::string worksheet_bof = twk_test::biff_bof(0x0600, 0x0010);
  const auto at = stream.find(worksheet_bof);
  ASSERT_NE(at, std::string::npos);
  stream.replace(at, worksheet_bof.size(), twk_test::biff_bof(0x0600, 0x0020));
  auto sheet = read_stream(stream);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->name, "Sheet");
  EXPECT_TRUE(sheet->range.empty);
  EXPECT_TRUE(sheet->range.cells.empty());
}

// SST header: 3 strings in total, 3 unique. Each following string starts with a 16-bit character
// count and an option byte.
TEST(XlsReader, SharedStringsWithRunsExtensionsAndASplitAcrossContinue) {
  std::string sst;
  put32(sst, 3);
  put32(sst, 3);
  put16(sst, 2);  // "ab" with two formatting runs
  // Option 0x08 marks formatting runs: a 16-bit run count follows, and 2 runs × 4 bytes are
  // skipped after the characters.
  sst.push_back(0x08);
  put16(sst, 2);
  sst += "ab" + std::string(8, '\x01');
  put16(sst, 2);  // "cd" with a 6-byte phonetic extension
  // Option 0x04 marks a phonetic block: a 32-bit size follows, and those 6 bytes are skipped after
  // "cd".
  sst.push_back(0x04);
  put32(sst, 6);
  sst += "cd" + std::string(6, '\x02');
  put16(sst, 4);  // "ef" here, the rest in the CONTINUE record as two-byte characters
  sst.push_back(0x00);
  sst += "ef";
  // The string "efЖg" declares 4 characters but only 2 fit before the CONTINUE. The continued part
  // starts with a fresh option byte 0x01, so its two characters are two bytes each, giving Ж and
  // g.
  const std::string rest = std::string("\x01\x16\x04g\x00", 5);
  const std::string globals = biff(0x00FC, sst) + biff(0x003C, rest);

  // Three LABELSST records (0x00FD) in row 0, each pointing at shared string i.
  std::string cells;
  for (std::uint16_t i = 0; i < 3; ++i) {
    std::string body = cell_head(0, i);
    put32(body, i);
    cells += biff(0x00FD, body);
  }
  auto sheet = read_stream(biff_stream(cells, globals));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  ASSERT_EQ(sheet->range.cells.size(), 3u);
  expect_cells(sheet->range, {{0, 0, TextCell{"ab"}}, {0, 1, TextCell{"cd"}}, {0, 2, TextCell{"efЖg"}}});
}

// bad_index points at string 3 with no table at all; six NUMBER records exceed max_cells = 5. The
// MULRK starts at column 250 with 7 entries, so it runs to column 256. long_text is 32768
// characters, one past the limit.
TEST(XlsReader, HostileOrUnsupportedWorkbooks) {
  std::string bad_index = cell_head(0, 0);
  put32(bad_index, 3);
  std::string many;
  for (std::uint16_t i = 0; i < 6; ++i) many += number_record(0, i, 1);
  WorkbookLimits few_cells;
  few_cells.max_cells = 5;
  std::string mulrk_past_255 = cell_head(0, 250).substr(0, 4);
  for (int i = 0; i < 7; ++i) {
    put16(mulrk_past_255, 0);
    put32(mulrk_past_255, (1u << 2) | 2u);
  }
  put16(mulrk_past_255, 256);
  const std::string long_text = string_body(std::string(32'768, 'a'));
  std::string long_sst;
  put32(long_sst, 1);
  put32(long_sst, 1);
  long_sst += long_text;

  // One hostile input: a label for the trace, the compound-file bytes, the limits to read with,
  // and the exact expected message.
  struct Case {
    const char* what;
    std::string file;
    WorkbookLimits limits;
    std::string message;
  };
  // Cell C2 in the long label message is row 1, column 2 zero-based: column letter C and one-based
  // row 2.
  const Case cases[] = {
      {"password", compound_file("Workbook", biff_stream("", biff(0x002F, std::string(6, '\0')))), {},
       "Cannot open Excel file: the workbook is password-protected"},
      {"BIFF5", compound_file("Workbook", biff_stream("", "", 0x0500)), {},
       "Cannot open Excel file: only Excel 97-2003 (BIFF8) workbooks are supported"},
      {"Excel 5 stream", compound_file("Book", biff_stream("")), {},
       "Cannot open Excel file: workbooks older than Excel 97 are not supported"},
      {"encrypted XLSX", compound_file("EncryptedPackage", "data"), {},
       "Cannot open Excel file: the workbook is password-protected"},
      {"no workbook stream", compound_file("Other", "data"), {},
       "Cannot open Excel file: the compound file holds no workbook"},
      {"shared string index", compound_file("Workbook", biff_stream(biff(0x00FD, bad_index))), {},
       "Failed to read Excel rows: shared string index 3 is out of range"},
      {"cell limit", compound_file("Workbook", biff_stream(many)), few_cells,
       "Failed to read Excel rows: the sheet holds more than 5 cells"},
      {"short NUMBER", compound_file("Workbook", biff_stream(biff(0x0203, cell_head(0, 0)))), {},
       "Failed to read Excel rows: record 0x0203 at offset 61 is damaged"},
      // A BIFF8 sheet has 256 columns.
      {"column 256", compound_file("Workbook", biff_stream(number_record(0, 256, 1))), {},
       "Failed to read Excel rows: record 0x0203 at offset 61 is damaged"},
      {"MULRK past column 255", compound_file("Workbook", biff_stream(biff(0x00BD, mulrk_past_255))), {},
       "Failed to read Excel rows: record 0x00BD at offset 61 is damaged"},
      {"column 65535 of a formula", compound_file("Workbook", biff_stream(string_formula(0, 65535))), {},
       "Failed to read Excel rows: record 0x0006 at offset 61 is damaged"},
      {"long label", compound_file("Workbook", biff_stream(biff(0x0204, cell_head(1, 2) + long_text))), {},
       "Failed to read Excel rows: cell C2 holds a text longer than 32767 characters"},
      {"long shared string", compound_file("Workbook", biff_stream("", biff(0x00FC, long_sst))), {},
       "Cannot open Excel file: a shared string is longer than 32767 characters"},
  };
  // Every case must fail as BadInput, whether it was rejected while opening the container or while
  // reading rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = open_first_sheet_data(c.file, c.limits);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().message, c.message);
    EXPECT_EQ(sheet.error().kind, ErrorKind::BadInput);
  }
}

// The stream entry names itself as its sibling; the reader must stop the walk and still find the
// stream, giving exactly one cell rather than a hang or a duplicate.
TEST(XlsReader, DirectoryLoopIsCutAndTheStreamReadOnce) {
  auto sheet = open_first_sheet_data(
      compound_file("Workbook", biff_stream(number_record(0, 0, 1)), twk_test::OleFault::DirectoryLoop));
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  EXPECT_EQ(sheet->range.cells.size(), 1u);
}

// header_only keeps just the first 512 bytes; garbage keeps the 8-byte signature and follows it
// with 600 'A' bytes. All three must fail at the container stage, so each message starts with the
// "Cannot open Excel file: " prefix.
TEST(XlsReader, DamagedContainersEndInAnError) {
  const std::string good = compound_file("Workbook", biff_stream(number_record(0, 0, 1)));
  ASSERT_TRUE(open_first_sheet_data(good).ok());

  const std::string header_only = good.substr(0, 512);
  const std::string garbage = good.substr(0, 8) + std::string(600, '\x41');
  const std::string chain_loop =
      compound_file("Workbook", biff_stream(number_record(0, 0, 1)), twk_test::OleFault::ChainLoop);
  // Pointers avoid copying the three files into the array.
  const std::pair<const char*, const std::string*> files[] = {
      {"header only", &header_only}, {"garbage", &garbage}, {"chain loop", &chain_loop}};
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    auto sheet = open_first_sheet_data(*file);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().kind, ErrorKind::BadInput);
    EXPECT_EQ(sheet.error().message.rfind("Cannot open Excel file: ", 0), 0u) << sheet.error().message;
  }
}

// Exactly 32767 characters is accepted both as a direct label and through the shared string table,
// while 32768 is rejected in the hostile cases above.
TEST(XlsReader, TextsOfAtMost32767CharactersAreRead) {
  const std::string text(32'767, 'a');
  auto label = read_stream(biff_stream(biff(0x0204, cell_head(0, 0) + string_body(text))));
  ASSERT_TRUE(label.ok()) << label.error().message;
  expect_cells(label->range, {{0, 0, TextCell{text}}});

  std::string sst;
  put32(sst, 1);
  put32(sst, 1);
  sst += string_body(text);
  std::string label_sst = cell_head(0, 1);
  put32(label_sst, 0);
  auto shared = read_stream(biff_stream(biff(0x00FD, label_sst), biff(0x00FC, sst)));
  ASSERT_TRUE(shared.ok()) << shared.error().message;
  expect_cells(shared->range, {{0, 1, TextCell{text}}});
}

// Four million empty CONTINUE records after the shared string table (16 MB):
// the reader walks them in place instead of gathering four million segments.
TEST(XlsReader, ALongContinueChainTakesNoMemoryOfItsOwn) {
  // The table promises 2 strings but holds one; the reader must end the table at its last record
  // instead of waiting for the second string.
  std::string sst;
  put32(sst, 2);
  put32(sst, 2);  // the second string never comes: the table ends with its records
  sst += string_body("a");
  std::string chain;
  // Each four bytes are a CONTINUE header (0x003C) of length 0; 4,000,000 × 4 bytes = 16 MB.
  for (int i = 0; i < 4'000'000; ++i) chain.append("\x3C\x00\x00\x00", 4);
  std::string label_sst = cell_head(0, 0);
  put32(label_sst, 0);
  std::string whole = biff_stream(biff(0x00FD, label_sst), biff(0x00FC, sst) + chain);
  // The same chain running to the end of the stream, its last record cut short.
  std::string cut = twk_test::biff_bof(0x0600, 0x0005) + biff(0x00FC, sst) + chain + "\x3C\x00\x10\x00";

  // The results start as errors so that they hold a value before the measured lambda assigns them.
  Result<std::unique_ptr<Workbook>> read_whole = AppError("not read", ErrorKind::BadInput);
  Result<std::unique_ptr<Workbook>> read_cut = AppError("not read", ErrorKind::BadInput);
  const std::optional<long> growth = twk_test::peak_memory_growth_mib([&] {
    read_whole = twk_test::open_biff_stream(std::move(whole), {});
    read_cut = twk_test::open_biff_stream(std::move(cut), {});
  });
  ASSERT_TRUE(read_whole.ok()) << read_whole.error().message;
  auto sheet = read_first_sheet(**read_whole);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, TextCell{"a"}}});
  ASSERT_FALSE(read_cut.ok());
  EXPECT_EQ(read_cut.error().message, "the workbook stream is truncated");
  if (growth) {
    // Growth is checked only where the peak mark could be reset. Both 16 MB streams are moved into
    // the reader, so 24 MiB leaves no room for millions of separate segments.
    EXPECT_LT(*growth, 24) << "MiB";
  }
}

// Two million empty shared strings (6 MB of records) are held as one buffer
// and offsets: 8 MiB, not 64 MiB of empty std::strings.
TEST(XlsReader, ManyEmptySharedStringsStayCompact) {
  const std::uint32_t count = 2'000'000;
  std::string table;
  put32(table, count);
  put32(table, count);
  // 1,999,999 empty strings of 3 bytes each (count 0, option 0), about 6 MB, then "last" as string
  // number 1,999,999.
  table.append(std::size_t{count - 1} * 3, '\0');
  table += string_body("last");
  // Split into records of at most 8,224 bytes, as Excel writes them.
  std::string records = biff(0x00FC, table.substr(0, 8224));
  // 8224 = 3 × 2741 + 1, so every cut falls inside a string's three bytes and the reader must join
  // strings across CONTINUE records.
  for (std::size_t at = 8224; at < table.size(); at += 8224) records += biff(0x003C, table.substr(at, 8224));
  std::string label_sst = cell_head(0, 0);
  // Index count - 1 selects the final string, so reading "last" proves all the empty strings
  // before it were counted.
  put32(label_sst, count - 1);
  std::string stream = biff_stream(biff(0x00FD, label_sst), records);

  Result<std::unique_ptr<Workbook>> workbook = AppError("not read", ErrorKind::BadInput);
  const std::optional<long> growth =
      twk_test::peak_memory_growth_mib([&] { workbook = twk_test::open_biff_stream(std::move(stream), {}); });
  ASSERT_TRUE(workbook.ok()) << workbook.error().message;
  auto sheet = read_first_sheet(**workbook);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message;
  expect_cells(sheet->range, {{0, 0, TextCell{"last"}}});
  if (growth) {
    // 32 MiB bounds the table's storage well below one std::string per empty entry.
    EXPECT_LT(*growth, 32) << "MiB";
  }
}

}  // namespace
}  // namespace twk_core::fileparser

namespace twk_core::fileparser {
namespace {

// A workbook opened by its path streams the compound file from disk; one
// opened from memory holds it. Both must read a file alike, damaged or not,
// and a stream far larger than the reader's window.
TEST(XlsReader, AFileByPathReadsLikeTheSameBytesInMemory) {
  // 30,000 NUMBER records, one per row from 0 to 29,999, make a stream large enough to cross the
  // reader's window several times.
  std::string many;
  for (std::uint32_t r = 0; r < 30'000; ++r) many += number_record(static_cast<std::uint16_t>(r), 1, r);
  const std::string good = compound_file("Workbook", biff_stream(number_record(0, 0, 1)));
  const std::pair<const char*, std::string> files[] = {
      {"good", good},
      {"large stream", compound_file("Workbook", biff_stream(many))},
      {"header only", good.substr(0, 512)},
      {"garbage", good.substr(0, 8) + std::string(600, '\x41')},
      {"stream cut short", good.substr(0, good.size() - 3000)},
      {"chain loop", compound_file("Workbook", biff_stream(number_record(0, 0, 1)), twk_test::OleFault::ChainLoop)},
      {"directory loop",
       compound_file("Workbook", biff_stream(number_record(0, 0, 1)), twk_test::OleFault::DirectoryLoop)},
      {"no workbook stream", compound_file("Other", "data")},
      {"short NUMBER", compound_file("Workbook", biff_stream(biff(0x0203, cell_head(0, 0))))},
  };
  // One temporary file is rewritten for each case and read through its path; the same bytes are
  // also read from memory.
  twk_test::TempFile file("book.xls");
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    file.write(bytes);
    const Result<FirstSheet> by_path = open_first_sheet(file.text());
    const Result<FirstSheet> in_memory = open_first_sheet_data(bytes);
    // Both routes must agree on success. A failure must carry an equal error; a success must give
    // the same sheet name and the same cell values in order.
    ASSERT_EQ(by_path.ok(), in_memory.ok());
    if (!by_path.ok()) {
      EXPECT_EQ(by_path.error(), in_memory.error());
      continue;
    }
    EXPECT_EQ(by_path->name, in_memory->name);
    ASSERT_EQ(by_path->range.cells.size(), in_memory->range.cells.size());
    for (std::size_t i = 0; i < by_path->range.cells.size(); ++i) {
      ASSERT_EQ(by_path->range.cells[i].value, in_memory->range.cells[i].value) << i;
    }
  }
}

}  // namespace
}  // namespace twk_core::fileparser
