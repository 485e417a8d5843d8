/*
 * Tests for the workbook copy. Each test builds a source sheet in memory with sheet_of or takes a
 * fixture, runs cleaned_workbook_copy or export_cleaned_file with a filter made from an invented
 * check outcome, then writes the bytes to a temporary folder and reads them back with the
 * project's own reader. The cells are compared as At triples, and zip_part opens single parts of
 * the archive for checks the reader cannot make. The cases cover batching, dropped and packed
 * rows, value kinds and date formats, sheet-name and column limits, and text escapes. They also
 * cover temporary-folder cleanup, .xls and 1904 sources, and agreement between the streamed copy
 * and the whole-range copy.
 */
#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include "core/export/cleaned.h"
#include "core/fileparser/extract.h"
#include "core/fileparser/workbook.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_rows.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::export_ {
namespace {

using twk_test::open_first_sheet;

using namespace fileparser;
using engine::RunOutcome;
using twk_test::TempDir;

// A cell as read back: row, column and value. The defaulted equality lets whole vectors of them be
// compared at once.
struct At {
  std::uint32_t row;
  std::uint32_t col;
  CellValue value;
  friend bool operator==(const At&, const At&) = default;
};

// Lets gtest print an At in failure messages; the value is shown only by the index of its variant
// alternative, not by its content.
void PrintTo(const At& a, std::ostream* os) { *os << "(" << a.row << "," << a.col << " kind " << a.value.index() << ")"; }

// Keeps the range's own cell order, so the expected lists in the tests are written in that same
// order.
std::vector<At> cells_of(const UsedRange& r) {
  std::vector<At> out;
  for (const auto& c : r.cells) out.push_back({c.row, c.col, c.value});
  return out;
}

// Each invalid address gets the same reason and a false flag. An address in neither list is one
// the check never saw, which the copy reports as kFileChanged.
RunOutcome outcome(std::vector<std::string> valid, std::vector<std::string> invalid) {
  RunOutcome o;
  o.valid = std::move(valid);
  for (auto& e : invalid) o.invalid.push_back({std::move(e), "Hard bounce - No MX records", false});
  return o;
}

// Zero-based range from (r0, c0) to (r1, c1), both ends included and marked non-empty. Cells
// outside it are left out by the copy.
FirstSheet sheet_of(std::string name, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                    std::uint32_t c1, std::vector<SheetCell> cells) {
  FirstSheet s;
  s.name = std::move(name);
  s.range.empty = false;
  s.range.first_row = r0;
  s.range.first_col = c0;
  s.range.last_row = r1;
  s.range.last_col = c1;
  s.range.cells = std::move(cells);
  return s;
}

// The copy written out and read back with the project's own reader.
FirstSheet read_back(const TempDir& dir, const CleanedFile& copy) {
  // Each call overwrites copy.xlsx in `dir`, so a later zip_part on that path sees the latest
  // copy. On a read failure the test is marked failed and an empty sheet is returned, so the
  // comparisons that follow fail instead of crashing.
  Result<FirstSheet> s = open_first_sheet(dir.write("copy.xlsx", copy.data));
  EXPECT_TRUE(s.ok()) << s.error().message;
  return s.ok() ? *s : FirstSheet{};
}

// Returns one part's uncompressed content, or empty text when the archive or the part is missing;
// the xls test relies on that empty text to show a part is absent. The 1 passed to unzLocateFile
// asks for a case-sensitive name match.
std::string zip_part(const std::string& path, const char* part) {
  unzFile z = unzOpen64(path.c_str());
  if (z == nullptr) return {};
  std::string out;
  if (unzLocateFile(z, part, 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
    char buf[4096];
    int n;
    while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    unzCloseCurrentFile(z);
  }
  unzClose(z);
  return out;
}

// 20000 data rows is far more than the 4096 entries of one batch. The row step runs after ++i, so
// a gap of two empty rows falls before each i that is a multiple of 97 (206 gaps, 412 empty rows).
// Every fourth address is invalid, which drops 5000 rows. Text lengths cycle through 0 to 299.
TEST(CleanedWorkbookCopy, ManyRowsThroughTheWritingThread) {
  // Far more rows than one batch handed to the writing thread holds, with
  // texts of every length, and gaps of empty rows between them.
  std::vector<SheetCell> cells{{0, 0, TextCell{"Email"}}, {0, 1, TextCell{"Note"}}};
  std::vector<std::string> valid;
  std::vector<std::string> invalid;
  std::uint32_t row = 1;
  for (int i = 0; i < 20000; ++i, row += i % 97 == 0 ? 3 : 1) {
    const std::string address = "u" + std::to_string(i) + "@x.org";
    (i % 4 == 0 ? invalid : valid).push_back(address);
    cells.push_back({row, 0, TextCell{address}});
    cells.push_back({row, 1, TextCell{std::string(static_cast<std::size_t>(i % 300), 'n')}});
  }
  const FirstSheet src = sheet_of("Many", 0, 0, row - 1, 1, cells);
  Result<CleanedFile> copy = cleaned_workbook_copy(src, RowFilter::make(outcome(valid, invalid), {0, {}, true}));
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  EXPECT_EQ(copy->removed_rows, 5000u);
  TempDir dir;
  const FirstSheet back = read_back(dir, *copy);
  // The kept rows packed together from the top, the empty rows among them kept.
  std::vector<At> want{{0, 0, TextCell{"Email"}}, {0, 1, TextCell{"Note"}}};
  std::uint32_t out = 1;
  std::uint32_t next = 1;
  for (int i = 0; i < 20000; ++i) {
    // The address cell of data row i: the two header cells come first, then two cells per row.
    const std::uint32_t at = cells[2 + 2 * static_cast<std::size_t>(i)].row;
    // At i = 97 the row jumped by 3, so `at - next` is 2 and two empty output rows are counted
    // before it.
    out += at - next;  // the empty rows before this one
    next = at + 1;
    if (i % 4 == 0) continue;
    want.push_back({out, 0, TextCell{"u" + std::to_string(i) + "@x.org"}});
    // A text of length 0 is expected to read back as no cell at all.
    if (i % 300 != 0) want.push_back({out, 1, TextCell{std::string(static_cast<std::size_t>(i % 300), 'n')}});
    ++out;
  }
  // The header is not counted, but the empty rows are: 412 + 15000 gives 15412.
  EXPECT_EQ(copy->kept_rows, out - 1);
  const std::vector<At> got = cells_of(back.range);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);

  // An address the check never saw, far down: the copy stops with its reason.
  valid.pop_back();
  Result<CleanedFile> changed = cleaned_workbook_copy(src, RowFilter::make(outcome(valid, invalid), {0, {}, true}));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message, std::string(kFileChanged));
}

// Zero-based rows 2 to 6 and columns 2 to 4, with row 2 as the header. Rows 3 and 5 are dropped,
// so the kept rows move up to 3 and 4, while every cell keeps its own column: the integer stays at
// column 4 and the formula-like text at column 3.
TEST(CleanedWorkbookCopy, RowsDroppedFromC3ToE7) {
  // C3:E7 with a header; the rows 4 and 6 hold invalid addresses.
  const FirstSheet src = sheet_of("Kontakte", 2, 2, 6, 4,
                                  {{2, 2, TextCell{"Email"}}, {2, 3, TextCell{"Name"}},
                                   {3, 2, TextCell{"bad1@x.org"}}, {3, 3, TextCell{"B1"}},
                                   {4, 2, TextCell{"ok1@x.org"}}, {4, 4, IntegerCell{5}},
                                   {5, 2, TextCell{"bad2@x.org"}},
                                   {6, 2, TextCell{"ok2@x.org"}}, {6, 3, TextCell{"=1+1"}}});
  RowFilter filter = RowFilter::make(outcome({"ok1@x.org", "ok2@x.org"}, {"bad1@x.org", "bad2@x.org"}),
                                     {0, {}, true});
  Result<CleanedFile> copy = cleaned_workbook_copy(src, std::move(filter));
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  EXPECT_TRUE(copy->from_workbook);
  EXPECT_EQ(copy->kept_rows, 2u);
  EXPECT_EQ(copy->removed_rows, 2u);

  TempDir dir;
  const FirstSheet back = read_back(dir, *copy);
  EXPECT_EQ(back.name, "Kontakte");
  EXPECT_EQ(back.range.first_row, 2u);
  EXPECT_EQ(back.range.first_col, 2u);
  EXPECT_EQ(cells_of(back.range),
            (std::vector<At>{{2, 2, TextCell{"Email"}}, {2, 3, TextCell{"Name"}},
                             {3, 2, TextCell{"ok1@x.org"}}, {3, 4, IntegerCell{5}},
                             {4, 2, TextCell{"ok2@x.org"}}, {4, 3, TextCell{"=1+1"}}}))
      << "a text that looks like a formula stays a text";
  // The first `<sheet name=` in workbook.xml must be the one carrying the source sheet's name.
  EXPECT_EQ(zip_part((dir.path() / "copy.xlsx").string(), "xl/workbook.xml").find("<sheet name=\"Kontakte\""),
            zip_part((dir.path() / "copy.xlsx").string(), "xl/workbook.xml").find("<sheet name="));
}

// Row 0 holds one cell of each kind: the error and empty cells vanish, date and duration texts
// come back as plain text, and 45000 gets the date style while 45000.5 gets the date-time style.
// In row 1, the 1904 date 43538 plus 1462 reads back as 45000, while the duration keeps 0.75. Both
// rows share one valid address and no header option is set, so both are kept.
TEST(CleanedWorkbookCopy, ValuesAndFormats) {
  const FirstSheet src = sheet_of(
      "Kinds", 0, 0, 1, 9,
      {{0, 0, TextCell{"a@x.org"}}, {0, 1, SerialCell{45000, SerialKind::DateTime, false}},
       {0, 2, SerialCell{45000.5, SerialKind::DateTime, false}},
       {0, 3, SerialCell{1.25, SerialKind::Duration, false}}, {0, 4, ErrorCell{"#N/A"}},
       {0, 5, EmptyCell{}}, {0, 6, BooleanCell{true}}, {0, 7, FloatCell{2.5}},
       {0, 8, DateTextCell{"2024-01-02"}}, {0, 9, DurationTextCell{"PT1H"}},
       // 1904 dates move into the 1900 system; durations do not.
       {1, 0, TextCell{"a@x.org"}}, {1, 1, SerialCell{45000 - 1462, SerialKind::DateTime, true}},
       {1, 2, SerialCell{0.75, SerialKind::Duration, true}}});
  Result<CleanedFile> copy = cleaned_workbook_copy(src, RowFilter::make(outcome({"a@x.org"}, {}), {0, {}, false}));
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  TempDir dir;
  const FirstSheet back = read_back(dir, *copy);
  EXPECT_EQ(cells_of(back.range),
            (std::vector<At>{{0, 0, TextCell{"a@x.org"}},
                             {0, 1, SerialCell{45000, SerialKind::DateTime, false}},
                             {0, 2, SerialCell{45000.5, SerialKind::DateTime, false}},
                             {0, 3, SerialCell{1.25, SerialKind::Duration, false}},
                             {0, 6, BooleanCell{true}}, {0, 7, FloatCell{2.5}},
                             {0, 8, TextCell{"2024-01-02"}}, {0, 9, TextCell{"PT1H"}},
                             {1, 0, TextCell{"a@x.org"}},
                             {1, 1, SerialCell{45000, SerialKind::DateTime, false}},
                             {1, 2, SerialCell{0.75, SerialKind::Duration, false}}}));
  // The copy's style part must hold the three number formats used for dates, date-times and
  // durations.
  const std::string styles = zip_part((dir.path() / "copy.xlsx").string(), "xl/styles.xml");
  for (const char* code : {"formatCode=\"yyyy-mm-dd\"", "formatCode=\"yyyy-mm-dd hh:mm:ss\"",
                           "formatCode=\"[h]:mm:ss\""}) {
    EXPECT_NE(styles.find(code), std::string::npos) << code;
  }
}

// A sheet name with brackets, which Excel does not allow, falls back to "Sheet1".
TEST(CleanedWorkbookCopy, SheetNameFallbackAndLimits) {
  TempDir dir;
  const auto keep_all = [] { return RowFilter::make(outcome({"a@x.org"}, {}), {0, {}, false}); };
  Result<CleanedFile> renamed =
      cleaned_workbook_copy(sheet_of("bad[name]", 0, 0, 0, 0, {{0, 0, TextCell{"a@x.org"}}}), keep_all());
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(read_back(dir, *renamed).name, "Sheet1");

  // The last column, 70000, is known before any row and is at least kColumnLimit (65536), so
  // check_width fails even though the only cell is at column 0.
  Result<CleanedFile> wide =
      cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 70000, {{0, 0, TextCell{"a@x.org"}}}), keep_all());
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "Excel sheet has too many columns");

  // Column 20000 is below kColumnLimit but beyond Excel's 16384 columns, so the failure comes from
  // the writer itself, carried in a write error.
  Result<CleanedFile> beyond_writer =
      cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 20000, {{0, 20000, TextCell{"x"}}}), keep_all());
  ASSERT_FALSE(beyond_writer.ok());
  EXPECT_TRUE(beyond_writer.error().message.starts_with("Failed to write Excel file: "))
      << beyond_writer.error().message;

  Result<CleanedFile> changed =
      cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 0, {{0, 0, TextCell{"new@x.org"}}}), keep_all());
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message, kFileChanged);

  // Empty range: an empty sheet; rows without cells are kept and counted.
  Result<CleanedFile> empty = cleaned_workbook_copy(FirstSheet{"E", {}}, keep_all());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->kept_rows, 0u);
  // Rows 0 to 9 with no header. Rows 0 to 8 hold no address (row 4 has only column 1), yet all ten
  // rows are kept and counted, and nothing moves.
  Result<CleanedFile> gaps = cleaned_workbook_copy(
      sheet_of("G", 0, 0, 9, 1, {{4, 1, TextCell{"note"}}, {9, 0, TextCell{"a@x.org"}}}), keep_all());
  ASSERT_TRUE(gaps.ok());
  EXPECT_EQ(gaps->kept_rows, 10u);
  EXPECT_EQ(cells_of(read_back(dir, *gaps).range),
            (std::vector<At>{{4, 1, TextCell{"note"}}, {9, 0, TextCell{"a@x.org"}}}));
}

// Every kept text reads back unchanged: NUL, every control character, U+FFFE and
// U+FFFF, and texts that hold something like an escape themselves.
TEST(CleanedWorkbookCopy, TextsReadBackUnchanged) {
  // Every character from 0x00 to 0x1F, NUL included.
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls.push_back(c);
  const std::vector<std::string> texts = {
      "part_x0041_7",
      "_x005F_",
      std::string("a\0b", 3),
      controls,
      "line\r\nbreak\rend\n",
      "_x0041__x0042_",
      "_x0041_x0042_",             // escapes that overlap
      "_x0041\x01",                // an escape head before a character the writer escapes
      std::string("_x00e9\0", 7),  // ... or before a NUL
      "_x00e9_ and _X0041_ and _x12_ and _x004G_",
      "x\xEF\xBF\xBEy\xEF\xBF\xBFz",  // U+FFFE, U+FFFF
      "\xF0\x9F\x98\x80_xD83D__xDE00_",
      "  spaces around  ",
      "<b>&amp;\"'</b>",
      std::string(32'767, '\r'),  // the longest text, every character escaped by the writer
  };
  std::vector<SheetCell> cells;
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    cells.push_back({r, 0, TextCell{"a@x.org"}});
    cells.push_back({r, 1, TextCell{texts[r]}});
  }
  const auto last = static_cast<std::uint32_t>(texts.size() - 1);
  Result<CleanedFile> copy = cleaned_workbook_copy(sheet_of("T", 0, 0, last, 1, std::move(cells)),
                                                   RowFilter::make(outcome({"a@x.org"}, {}), {0, {}, false}));
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  TempDir dir;
  const FirstSheet back = read_back(dir, *copy);
  // Nothing is dropped, so there are two cells per row, and the text of row r sits at index 2r +
  // 1.
  ASSERT_EQ(back.range.cells.size(), 2 * texts.size());
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(back.range.cells[2 * r + 1].value, CellValue{TextCell{texts[r]}});
  }
  const std::string sheet_xml = zip_part((dir.path() / "copy.xlsx").string(), "xl/worksheets/sheet1.xml");
  // The literal `_x0041_` in the first text was written with its underscore escaped, so a reader
  // does not decode it into a character.
  EXPECT_NE(sheet_xml.find("part_x005F_x0041_7"), std::string::npos);
}

// TMPDIR points at a folder of its own, which std::filesystem::temp_directory_path reads on POSIX.
// The success, the changed-file failure and the writer failure must each remove their twk-xlsx-
// folder.
TEST(CleanedWorkbookCopy, NoTemporaryFileIsLeft) {
  // A private temporary folder, so that tests running in parallel don't count here.
  const TempDir private_tmp("twk-copytest");
  const twk_test::ScopedEnv tmpdir("TMPDIR", private_tmp.path().c_str());
  const auto count = [&] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(private_tmp.path())) {
      // The bool adds 1 for each entry carrying the folder prefix.
      n += e.path().filename().string().starts_with("twk-xlsx-");
    }
    return n;
  };
  const std::size_t before = count();
  EXPECT_EQ(before, 0u);
  const auto f = [] { return RowFilter::make(outcome({"a@x.org"}, {}), {0, {}, false}); };
  ASSERT_TRUE(cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 0, {{0, 0, TextCell{"a@x.org"}}}), f()).ok());
  ASSERT_FALSE(cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 0, {{0, 0, TextCell{"b@x.org"}}}), f()).ok());
  ASSERT_FALSE(cleaned_workbook_copy(sheet_of("S", 0, 0, 0, 20000, {{0, 20000, TextCell{"x"}}}), f()).ok());
  EXPECT_EQ(count(), before);
}

// Only the one invalid address is dropped; every other value the fixture's address column holds is
// listed as valid.
TEST(CleanedWorkbookCopy, XlsSourceGivesXlsxOfTheFirstSheet) {
  // basic.xls: the hidden first sheet "Versteckt" from C3, column C holds the addresses.
  std::vector<std::string> valid = {"7", std::string(9000, 'a')};
  for (int i = 0; i < 300; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "user%04d@example.com", i);
    valid.push_back(buf);
  }
  const std::string src = twk_test::fixture_path("workbook/basic.xls");
  Result<CleanedFile> copy =
      export_cleaned_file(src, {0, {}, true}, outcome(valid, {"zo\xC3\xAB@example.com"}));
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  EXPECT_TRUE(copy->from_workbook);
  EXPECT_EQ(copy->removed_rows, 1u);
  TempDir dir;
  const FirstSheet back = read_back(dir, *copy);
  EXPECT_EQ(back.name, "Versteckt");
  EXPECT_EQ(back.range.first_row, 2u);
  EXPECT_EQ(back.range.first_col, 2u);
  ASSERT_GE(back.range.cells.size(), 3u);
  EXPECT_EQ(back.range.cells[0].value, CellValue{TextCell{"Email"}});
  // Row 3 follows the header at row 2 and now holds the integer row, since the row originally
  // there was dropped.
  EXPECT_EQ(back.range.cells[2].row, 3u);  // the row after the header is the integer row now
  EXPECT_EQ(back.range.cells[2].value, CellValue{IntegerCell{7}});
  // There is no second worksheet part: only the first sheet is copied.
  EXPECT_EQ(zip_part((dir.path() / "copy.xlsx").string(), "xl/worksheets/sheet2.xml"), "");
}

}  // namespace
}  // namespace twk_core::export_

namespace twk_core::export_ {
namespace {

// With column -1 and an empty outcome, each fixture's single date cell is kept. For the .xls,
// 45000 + 1462 gives 46462. For the .xlsx, the stored 43538 + 1462 gives back 45000.
TEST(CleanedWorkbookCopy, DatesOf1904WorkbooksKeepTheirCalendarDay) {
  // date1904.xlsx holds 2023-03-15 (45000 in the 1900 system, 43538 in 1904);
  // date1904.xls holds the 1904 serial 45000 (46462 in the 1900 system).
  const std::vector<std::pair<const char*, double>> cases = {{"workbook/date1904.xlsx", 45000},
                                                             {"workbook/date1904.xls", 46462}};
  for (const auto& [name, serial] : cases) {
    Result<CleanedFile> copy = export_cleaned_file(twk_test::fixture_path(name), {-1, {}, false},
                                                   engine::RunOutcome{});
    ASSERT_TRUE(copy.ok()) << name << ": " << copy.error().message;
    TempDir dir;
    Result<FirstSheet> back = open_first_sheet(dir.write("copy.xlsx", copy->data));
    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_EQ(back->range.cells.size(), 1u) << name;
    EXPECT_EQ(back->range.cells[0].value, (CellValue{SerialCell{serial, SerialKind::DateTime, false}})) << name;
  }
}


// The copy as it was made from the whole used range, read back.
struct CopySeen {
  // Set only on failure; the other fields then stay at their defaults, so two failures compare by
  // their error alone.
  std::optional<AppError> error;
  std::string name;
  std::vector<At> cells;
  std::uint64_t kept = 0;
  std::uint64_t removed = 0;
  friend bool operator==(const CopySeen&, const CopySeen&) = default;
};

void PrintTo(const CopySeen& c, std::ostream* os) {
  *os << (c.error ? c.error->message : "ok") << ", " << c.cells.size() << " cells, kept " << c.kept << ", removed "
      << c.removed;
}

// Collapses a result into one comparable value: the error alone, or the read-back name, cells and
// both counts.
CopySeen seen(const Result<CleanedFile>& copy, const TempDir& dir) {
  CopySeen s;
  if (!copy) {
    s.error = copy.error();
    return s;
  }
  const FirstSheet back = read_back(dir, *copy);
  s.name = back.name;
  s.cells = cells_of(back.range);
  s.kept = copy->kept_rows;
  s.removed = copy->removed_rows;
  return s;
}

// The streamed copy of random sheets is the copy made from the whole range:
// the same cells kept at the same places, the same counts, the same failures
// (a changed file among them).
TEST(CleanedWorkbookCopy, StreamedCopyIsTheCopyOfTheWholeRange) {
  // A fixed seed keeps the 60 random sheets the same from run to run.
  std::mt19937 rng(11);
  TempDir dir;
  twk_test::TempFile file("copy-source.xlsx");
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE(k);
    twk_test::write_zip(
        file.path(), twk_test::parts_with_texts(twk_test::random_sheet_data(rng, k % 4 == 3)));
    // Three address columns, with the header option alternating on k, so each sheet is copied six
    // ways in all.
    for (const std::int32_t column : {-1, 0, 2}) {
      const ParseOptions options{column, std::nullopt, k % 2 == 0};
      const fileparser::ParsedEmails parsed = fileparser::parse_file(file.text(), options);
      RunOutcome o;
      // Every third address is invalid. When k % 5 is 4, the first address is left out of both
      // lists, so both copies must fail with the same changed-file error.
      for (std::size_t i = 0; i < parsed.emails.size(); ++i) {
        if (i % 3 == 1) o.invalid.push_back({std::string(parsed.emails[i]), "Hard bounce - No MX records", false});
        else if (!(k % 5 == 4 && i == 0)) o.valid.push_back(parsed.emails[i]);  // now and then one goes missing
      }
      Result<FirstSheet> sheet = open_first_sheet(file.text());
      ASSERT_TRUE(sheet.ok());
      // The expected result comes from the overload that takes the whole parsed sheet;
      // export_cleaned_file on the same file must give exactly the same result.
      const CopySeen want = seen(cleaned_workbook_copy(*sheet, RowFilter::make(o, options)), dir);
      ASSERT_EQ(seen(export_cleaned_file(file.text(), options, o), dir), want) << "column " << column;
    }
  }
}

}  // namespace
}  // namespace twk_core::export_
