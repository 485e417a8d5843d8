/*
 * Tests XlsxWriter end to end. Workbooks are written into a TempDir and read back with the
 * project's own reader (open_first_sheet) and, when python3 with openpyxl is installed, with
 * openpyxl through a Python script whose JSON lists the parts, sheet names, cells and dimension.
 * The cases cover the package's parts and escaping, empty text cells in a cleaned copy of XLSX and
 * XLS sources, exact doubles, the sheet name rules, a large random sheet through small buffers,
 * writes failing at a file size limit, writers dropped midway, and a path that cannot be created.
 */
#include "core/export/xlsx_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "core/export/cleaned.h"
#include "core/fileparser/workbook.h"
#include "core/fileparser/workbook_common/cell_name.h"
#include "tests/support/biff_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_rows.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::export_ {
namespace {

using twk_test::open_first_sheet;

using namespace fileparser;
using twk_test::TempDir;

// openpyxl (Debian's python3-openpyxl), a reader that shares nothing with
// ours: the parts of the package, the sheet names, each cell's coordinate,
// type, value and number format, and the dimension the sheet states.
constexpr const char* kOpenpyxlDump = R"(
import json, sys, zipfile
import openpyxl
from openpyxl.utils.datetime import to_excel
path = sys.argv[1]
out = {"parts": sorted(zipfile.ZipFile(path).namelist())}
wb = openpyxl.load_workbook(path)
out["sheets"] = wb.sheetnames
cells = []
for row in wb.worksheets[0].iter_rows():
    for c in row:
        v = c.value
        if v is None:
            continue
        if isinstance(v, bool):
            kind, text = "b", str(v)
        elif isinstance(v, (int, float)):
            kind, text = "n", repr(float(v))
        elif isinstance(v, str):
            kind, text = "s", v
        else:
            kind, text = "d", repr(float(to_excel(v)))
        cells.append([c.coordinate, kind, text, c.number_format])
out["cells"] = cells
out["dimension"] = openpyxl.load_workbook(path, read_only=True).worksheets[0].calculate_dimension()
print(json.dumps(out))
)";

// Exit status 0 only when the import succeeds; the tests skip their openpyxl checks otherwise.
bool openpyxl_available() { return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0; }

// The script's output is read to its end before pclose, and a non-zero exit fails the test with
// that output. JSON is parsed without exceptions, so a failed popen or a bad dump yields a value
// that is not an object, which callers catch with is_object().
nlohmann::json openpyxl_dump(const TempDir& dir, const std::string& workbook) {
  const std::string script = dir.write("dump.py", kOpenpyxlDump);
  const std::string command = "/usr/bin/python3 '" + script + "' '" + workbook + "'";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  return nlohmann::json::parse(out, nullptr, false);
}

// Always writes dir/out.xlsx, so each call replaces the last; a failed open is returned as its
// error without running the cells.
Result<std::string> write_workbook(const TempDir& dir, std::string_view name,
                                   const std::function<void(XlsxWriter&)>& cells, const XlsxOptions& options = {}) {
  Result<std::unique_ptr<XlsxWriter>> w = XlsxWriter::open(name, (dir.path() / "out.xlsx").string(), options);
  if (!w) return std::move(w).error();
  cells(**w);
  return (*w)->finish();
}

// The from_chars result is not checked: text that is not a number gives 0.
double parse_double(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The number a cell that our reader read back holds.
std::optional<double> number_of(const CellValue& v) {
  if (const auto* i = std::get_if<IntegerCell>(&v)) return static_cast<double>(i->value);
  if (const auto* f = std::get_if<FloatCell>(&v)) return f->value;
  return std::nullopt;
}

TEST(XlsxWriter, AnIndependentReaderSeesThePackage) {
  if (!openpyxl_available()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir dir;
  // The name needs &amp;, &lt; and &gt; in workbook.xml. The cells start at 0-based row 2 and
  // column 2, i.e. C3, so rows 2 to 3 and columns 2 to 6 give the dimension C3:G4.
  Result<std::string> bytes = write_workbook(dir, "Kontakte & <Co>", [](XlsxWriter& w) {
    w.text(2, 2, "Email");
    // Leading and trailing spaces that must survive, which needs xml:space="preserve".
    w.text(2, 3, " spaced ");
    w.number(2, 4, 0.1);
    w.boolean(2, 5, true);
    // openpyxl reads date styles as date or time values; the script turns them back into serials,
    // so these three show as kind "d" with their serial and format code.
    w.number(3, 2, 45000, CellStyle::Date);
    w.number(3, 3, 45000.5, CellStyle::DateTime);
    w.number(3, 4, 1.25, CellStyle::Duration);
    w.boolean(3, 5, false);
    // A leading '=' stays text: the writer makes it no formula.
    w.text(3, 6, "=1+1 & <b>\xC3\xA9</b>");
  });
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  // The returned bytes are written to a second file, so the check is on finish's result and not on
  // the file it left behind.
  const nlohmann::json seen = openpyxl_dump(dir, dir.write("copy.xlsx", *bytes));
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["parts"], nlohmann::json({"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                           "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
  EXPECT_EQ(seen["sheets"], nlohmann::json({"Kontakte & <Co>"}));
  EXPECT_EQ(seen["dimension"], "C3:G4");
  EXPECT_EQ(seen["cells"], nlohmann::json::parse(R"([
      ["C3", "s", "Email", "General"], ["D3", "s", " spaced ", "General"], ["E3", "n", "0.1", "General"],
      ["F3", "b", "True", "General"],
      ["C4", "d", "45000.0", "yyyy-mm-dd"], ["D4", "d", "45000.5", "yyyy-mm-dd hh:mm:ss"],
      ["E4", "d", "1.25", "[h]:mm:ss"], ["F4", "b", "False", "General"],
      ["G4", "s", "=1+1 & <b>\u00e9</b>", "General"]])"));
}

// A source whose text cells hold empty texts, and the absent cells around
// them: an address column (A, an empty text in its last row) and a note
// column (B). The third row's address is invalid.
std::string empty_texts_xlsx(const TempDir& dir) {
  const auto inline_text = [](const char* ref, const char* text) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  // Row 2: a formula's empty result; row 3: the address that is invalid; row 4: an empty inline
  // text; row 5: a shared string whose text is empty; row 6: a styled blank and a formula without
  // a cached result, neither a cell; row 7: an empty-string formula for the address and a note.
  twk_test::Parts parts = twk_test::xlsx_parts(
      "<row r=\"1\">" + inline_text("A1", "Email") + inline_text("B1", "Note") + "</row>"
      // LibreOffice's =""; in the last row the same with an empty element for the value.
      "<row r=\"2\">" + inline_text("A2", "a@x.org") + "<c r=\"B2\" t=\"str\"><f>\"\"</f><v></v></c></row>"
      "<row r=\"3\">" + inline_text("A3", "bad@x.org") + inline_text("B3", "") + "</row>"
      "<row r=\"4\">" + inline_text("A4", "b@x.org") + inline_text("B4", "") + "</row>"
      "<row r=\"5\">" + inline_text("A5", "c@x.org") + "<c r=\"B5\" t=\"s\"><v>0</v></c></row>"
      // A styled blank and a formula without a cached result are no cells.
      "<row r=\"6\">" + inline_text("A6", "d@x.org") + "<c r=\"B6\" s=\"0\"/><c r=\"C6\" t=\"str\"><f>A1</f></c></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"str\"><f>\"\"</f><v/></c>" + inline_text("B7", "no address") + "</row>");
  // One shared string, empty, so B5's index 0 refers to an empty text.
  twk_test::replace_part(parts, "xl/sharedStrings.xml",
                         std::string("<sst xmlns=\"") + twk_test::kMainNs + "\"><si><t/></si></sst>");
  const std::string path = (dir / "empty-texts.xlsx").string();
  twk_test::write_zip(path, parts);
  return path;
}

// The same cells in an XLS workbook: the empty texts as a shared string, a
// label, a formula's empty string result, and a formula's STRING record.
std::string empty_texts_xls(const TempDir& dir) {
  using twk_test::biff;
  using twk_test::cell_head;
  // An XLS string: a 16-bit length, a flags byte of zero for 8-bit characters, then the Latin-1
  // bytes.
  const auto text = [](const std::string& latin1) {
    std::string body;
    twk_test::put16(body, static_cast<std::uint32_t>(latin1.size()));
    body.push_back(0);
    return body + latin1;
  };
  const auto label = [&](std::uint16_t row, std::uint16_t col, const std::string& latin1) {
    return biff(0x0204, cell_head(row, col) + text(latin1));
  };
  // A FORMULA record with its cached result: `kind` 0 (a STRING record follows) or 3 (an empty string).
  const auto formula = [](std::uint16_t row, std::uint16_t col, char kind) {
    std::string body = cell_head(row, col) + std::string(1, kind) + std::string("\0\0\0\0\0\xFF\xFF", 7);
    body.append(6, '\0');  // flags, chn
    twk_test::put16(body, 0);
    return biff(0x0006, body);
  };
  // A shared string table with one entry, the empty text, which the record built from label_sst
  // places at B2 by index 0.
  std::string sst;
  twk_test::put32(sst, 1);
  twk_test::put32(sst, 1);
  sst += text("");
  std::string label_sst = cell_head(1, 1);
  twk_test::put32(label_sst, 0);
  // B6: a blank cell, which the reader must not turn into a text cell.
  const std::string blank = biff(0x0201, cell_head(5, 1));
  // The same rows as the XLSX source, at 0-based positions: B5's formula is followed by its STRING
  // record, and A7's formula carries its empty result itself.
  const std::string records =
      label(0, 0, "Email") + label(0, 1, "Note") +                            //
      label(1, 0, "a@x.org") + biff(0x00FD, label_sst) +                      //
      label(2, 0, "bad@x.org") + label(2, 1, "") +                            //
      label(3, 0, "b@x.org") + label(3, 1, "") +                              //
      label(4, 0, "c@x.org") + formula(4, 1, 0) + biff(0x0207, text("")) +  //
      label(5, 0, "d@x.org") + blank +                                        //
      formula(6, 0, 3) + label(6, 1, "no address");
  return dir.write("empty-texts.xls",
                   twk_test::compound_file("Workbook", twk_test::biff_stream(records, biff(0x00FC, sst))));
}

// Each cell as its name and its text ("-" for a cell of another kind).
std::vector<std::string> placed(const std::vector<SheetCell>& cells) {
  std::vector<std::string> out;
  for (const SheetCell& c : cells) {
    const auto* text = std::get_if<TextCell>(&c.value);
    out.push_back(fileparser::workbook_common::cell_name(c.row, c.col) + "=" +
                  (text != nullptr ? "'" + text->value + "'" : "-"));
  }
  return out;
}

// A text cell of the source stays a text cell of the copy when its text is
// empty, so that COUNTA and ISBLANK over a column give in the copy what they
// gave in the source; a cell that is absent or blank in the source stays absent.
TEST(XlsxWriter, EmptyTextsOfTheSourceStayTextCellsInTheCopy) {
  TempDir dir;
  engine::RunOutcome outcome;
  outcome.valid = {"a@x.org", "b@x.org", "c@x.org", "d@x.org"};
  outcome.invalid.push_back({"bad@x.org", "Hard bounce - No MX records", false});
  // The kept rows packed together: the source's third row is gone.
  const std::vector<std::string> want = {"A1='Email'", "B1='Note'", "A2='a@x.org'", "B2=''", "A3='b@x.org'",
                                         "B3=''",      "A4='c@x.org'", "B4=''", "A5='d@x.org'", "A6=''",
                                         "B6='no address'"};
  const nlohmann::json openpyxl_cells = nlohmann::json::parse(R"([
      ["A1", "s", "Email", "General"], ["B1", "s", "Note", "General"],
      ["A2", "s", "a@x.org", "General"], ["B2", "s", "", "General"],
      ["A3", "s", "b@x.org", "General"], ["B3", "s", "", "General"],
      ["A4", "s", "c@x.org", "General"], ["B4", "s", "", "General"],
      ["A5", "s", "d@x.org", "General"],
      ["A6", "s", "", "General"], ["B6", "s", "no address", "General"]])");
  // Both sources must give the same copy; each pass replaces copy.xlsx.
  for (const std::string& source : {empty_texts_xlsx(dir), empty_texts_xls(dir)}) {
    SCOPED_TRACE(source);
    Result<CleanedFile> copy = export_cleaned_file(source, {0, {}, true}, outcome);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    // Counts the data rows only: the five of a, b, c and d plus the row with no address.
    EXPECT_EQ(copy->kept_rows, 5u);
    EXPECT_EQ(copy->removed_rows, 1u);
    const std::string path = dir.write("copy.xlsx", copy->data);

    Result<FirstSheet> ours = open_first_sheet(path);
    ASSERT_TRUE(ours.ok()) << ours.error().message;
    EXPECT_EQ(placed(ours->range.cells), want);
    // Only the openpyxl half needs python; the own reader's check has already run.
    if (!openpyxl_available()) continue;
    const nlohmann::json seen = openpyxl_dump(dir, path);
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen["cells"], openpyxl_cells);
    // B is the last column with a cell, so C6 of the source leaves no trace in the range.
    EXPECT_EQ(seen["dimension"], "A1:B6");
  }
}

TEST(XlsxWriter, HardNumbersReadBackAsTheSameDouble) {
  // Values whose round trip is easily lost: the signed zero, decimals with no exact binary form,
  // the subnormal and normal limits, powers of ten and integers near 2^53 where the shortest
  // decimal form matters, and the extremes.
  const std::vector<double> numbers = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      0.1,
      0.2,
      1.0 / 3,
      45000.5,
      -45000.25,
      std::numeric_limits<double>::denorm_min(),  // the smallest subnormal
      2.2250738585072009e-308,                    // the largest subnormal
      std::numeric_limits<double>::min(),         // the smallest normal
      1e-300,
      1e22,
      1e23,
      123456789012345678.0,
      9007199254740992.0 + 1,  // 2^53 + 1 as a double: 2^53
      9007199254740993.0 + 2,  // 2^53 + 4
      -9007199254740991.0,     // the largest exact integer, negative
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(),
      std::nextafter(1.0, 2.0),
      std::nextafter(0.1, 0.0),
  };
  TempDir dir;
  Result<std::string> bytes = write_workbook(dir, "N", [&](XlsxWriter& w) {
    // An ASSERT in the lambda returns from the lambda only; the test goes on to check what was
    // written.
    for (std::uint32_t r = 0; r < numbers.size(); ++r) ASSERT_TRUE(w.number(r, 0, numbers[r]));
  });
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  const std::string path = dir.write("copy.xlsx", *bytes);

  Result<FirstSheet> ours = open_first_sheet(path);
  ASSERT_TRUE(ours.ok()) << ours.error().message;
  ASSERT_EQ(ours->range.cells.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(i);
    const std::optional<double> back = number_of(ours->range.cells[i].value);
    ASSERT_TRUE(back);
    // -0 reads back as the integer 0: equal, as a number in a cell.
    EXPECT_EQ(*back, numbers[i]);
    if (numbers[i] != 0) {
      EXPECT_EQ(std::signbit(*back), std::signbit(numbers[i]));
    }
  }

  if (!openpyxl_available()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const nlohmann::json seen = openpyxl_dump(dir, path);
  ASSERT_TRUE(seen.is_object());
  ASSERT_EQ(seen["cells"].size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen["cells"][i][1], "n");
    // The script prints repr of a float, the shortest form that reads back as the same double, so
    // equality here is exact.
    EXPECT_EQ(parse_double(seen["cells"][i][2]), numbers[i]);
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Each name is checked by valid_sheet_name and then written; an invalid one must come back as
// "Sheet1".
TEST(XlsxWriter, SheetNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Sheet", true},
      {repeated("x", 31), true},
      {repeated("x", 32), false},
      {repeated("\xC3\xBC", 31), true},  // characters are counted, not bytes
      {repeated("\xC3\xBC", 32), false},
      {"a[b", false},
      {"a]b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a/b", false},
      {"a\\b", false},
      {"'x", false},
      {"x'", false},
      {"x'y", true},
      {"", false},
      {"tab\there", false},
      {"a\xEF\xBF\xBF", false},
      {"Kontakte & <Co>", true},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(XlsxWriter::valid_sheet_name(name), valid) << name;

  TempDir dir;
  // Every case overwrites out.xlsx and copy.xlsx in the same directory.
  for (const auto& [name, valid] : cases) {
    Result<std::string> bytes = write_workbook(dir, name, [](XlsxWriter& w) { w.text(0, 0, "x"); });
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    Result<FirstSheet> back = open_first_sheet(dir.write("copy.xlsx", *bytes));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->name, valid ? name : "Sheet1");
  }
}

// Many rows of every kind of cell through small buffers (the deflate thread
// and the writer wait on each other all the time), read back whole.
TEST(XlsxWriter, ALargeSheetReadsBackCellForCell) {
  // Fixed seed, so a failure repeats with the same cells.
  std::mt19937 rng(17);
  const auto random_text = [&] {
    // Pieces that append_text_xml treats specially (entities, CR, NUL, U+FFFF, a text's own
    // _x0041_ and a lone '_') mixed with TAB, LF, two- and four-byte UTF-8 and plain text.
    static const std::string pieces[] = {"a",
                                         "Z",
                                         " ",
                                         "_x0041_",
                                         "&",
                                         "<",
                                         ">",
                                         "\r",
                                         std::string(1, '\0'),
                                         "\xC3\xA9",
                                         "\xEF\xBF\xBF",
                                         "\xF0\x9F\x98\x80",
                                         "_",
                                         "\t",
                                         "\n",
                                         "x@y.org"};
    std::string s;
    // 0 to 11 pieces, so some texts are empty.
    for (std::size_t n = rng() % 12; n > 0; --n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  struct Placed {
    std::uint32_t row;
    std::uint32_t col;
    CellValue value;
  };
  std::vector<Placed> want;
  TempDir dir;
  XlsxOptions small;
  // 4096-byte buffers make the writer hand over a buffer every few rows instead of once in a long
  // while.
  small.buffer_bytes = 4096;
  Result<std::string> bytes = write_workbook(
      dir, "Big",
      [&](XlsxWriter& w) {
        // Rows 5 to 40,004 and columns 1 to 6, each cell skipped with a chance of one in four.
        for (std::uint32_t r = 5; r < 40'005; ++r) {
          for (std::uint32_t c = 1; c < 7; ++c) {
            if (rng() % 4 == 0) continue;  // gaps
            switch (c) {
              case 1:
              case 2: {
                const std::string t = random_text();
                ASSERT_TRUE(w.text(r, c, t));
                want.push_back({r, c, TextCell{t}});
                break;
              }
              case 3: {
                // A 32-bit random integer scaled by 2^-100 to 2^99: large, tiny and fractional
                // values, some integral.
                const double v = std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100);
                ASSERT_TRUE(w.number(r, c, v));
                want.push_back({r, c, FloatCell{v}});
                break;
              }
              case 4: {
                const bool b = rng() % 2 == 0;
                ASSERT_TRUE(w.boolean(r, c, b));
                want.push_back({r, c, BooleanCell{b}});
                break;
              }
              default: {
                // Serials from 40000 to 59999, with half a day added in the date-time column.
                const double serial = 40000 + (rng() % 20000) + (c == 6 ? 0.5 : 0);
                ASSERT_TRUE(w.number(r, c, serial, c == 6 ? CellStyle::DateTime : CellStyle::Date));
                // Both date styles are expected back as SerialCell of kind DateTime.
                want.push_back({r, c, SerialCell{serial, SerialKind::DateTime, false}});
              }
            }
          }
        }
      },
      small);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  Result<FirstSheet> back = open_first_sheet(dir.write("copy.xlsx", *bytes));
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_EQ(back->range.cells.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const SheetCell& got = back->range.cells[i];
    ASSERT_EQ(got.row, want[i].row) << i;
    ASSERT_EQ(got.col, want[i].col) << i;
    // An integral number reads back as IntegerCell, so numbers are compared by value rather than
    // by kind.
    if (const auto* f = std::get_if<FloatCell>(&want[i].value)) {
      // Integral numbers read back as integers: the same number.
      ASSERT_EQ(number_of(got.value), f->value) << "cell " << i;
    } else {
      ASSERT_EQ(got.value, want[i].value) << "cell " << i;
    }
  }
}

// A file size limit for this process while it lives: writes beyond it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // Only the soft limit changes, so the saved limits can be restored without privileges. With
  // SIGXFSZ ignored, a write past the limit returns EFBIG and the writer reports it as a write
  // error.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Restores the limit before the handler, so no write can cross the limit while SIGXFSZ is
  // handled again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

// A write that fails on the deflate thread (the file may grow no further)
// ends the copy with the system's reason; no thread is left behind and
// nothing hangs.
TEST(XlsxWriter, AFailedWriteEndsCleanlyWithTheReason) {
  TempDir dir;
  std::mt19937 rng(23);
  // 64 KiB and 1 MiB: the limit is reached at different points in the rows; full.xlsx is emptied
  // again by each open.
  for (const rlim_t limit : {rlim_t{1} << 16, rlim_t{1} << 20}) {
    SCOPED_TRACE(limit);
    FileSizeLimit small(limit);
    ASSERT_TRUE(small.ok());
    Result<std::unique_ptr<XlsxWriter>> w = XlsxWriter::open("S", (dir.path() / "full.xlsx").string());
    ASSERT_TRUE(w.ok()) << w.error().message;
    bool failed = false;
    for (std::uint32_t r = 0; r < 200'000 && !failed; ++r) {
      // 40 characters from '!' to 'z' per row, which deflate cannot shrink far, so 200,000 rows
      // outgrow both limits.
      std::string text(40, ' ');
      for (char& c : text) c = static_cast<char>('!' + rng() % 90);
      // The loop stops at the first false: from then on the writer has failed.
      failed = !(*w)->text(r, 0, text);
    }
    EXPECT_TRUE(failed) << "the rows learn of it while they are written";
    const AppError error = (*w)->error();
    EXPECT_EQ(error.kind, ErrorKind::BadInput);
    // The reason is the one the deflate thread's sink built from EFBIG, passed back through flow.
    EXPECT_EQ(error.message, "Failed to write Excel file: the workbook could not be written: File too large");
    EXPECT_FALSE((*w)->text(200'001, 0, "more")) << "nothing is written after a failure";
    Result<std::string> finished = (*w)->finish();
    ASSERT_FALSE(finished.ok());
    // finish on a failed writer returns the first failure as it is.
    EXPECT_EQ(finished.error().message, error.message);
  }
}

// Writers with 0 to 45,000 rows are dropped without finish; the destructor must end the deflate
// thread before the rows file closes, or the test hangs or crashes.
TEST(XlsxWriter, AWriterDroppedMidwayLeavesNoThread) {
  TempDir dir;
  for (int k = 0; k < 10; ++k) {
    Result<std::unique_ptr<XlsxWriter>> w = XlsxWriter::open("S", (dir.path() / "x.xlsx").string());
    ASSERT_TRUE(w.ok());
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(k) * 5000; ++r) ASSERT_TRUE((*w)->number(r, 0, r));
  }
}

TEST(XlsxWriter, AFileThatCannotBeCreated) {
  TempDir dir;
  // The directory "no" does not exist, so zipOpen64 fails and start reports errno's reason.
  Result<std::unique_ptr<XlsxWriter>> w = XlsxWriter::open("S", (dir.path() / "no" / "such.xlsx").string());
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message,
            "Failed to write Excel file: the workbook file could not be created: No such file or directory");
}

}  // namespace
}  // namespace twk_core::export_
