/*
 * Runs analyze_file end to end on fixture files and on files written into a TempDir, checking the
 * guessed delimiter, the header decision, the e-mail column choice, the row count, the preview and
 * every kind of failure with its message, kind and file name. Several tests build the same rows in
 * memory and compare the streamed result with analyze_rows, so reading only the first rows and
 * counting the rest must give what a whole read gives. Some also call parse_file on the same path,
 * so that extraction and analysis agree on failures and on columns.
 */
#include "core/fileparser/analysis.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/fileparser/extract.h"
#include "tests/support/in_time.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/whole_reads.h"

namespace twk_core::fileparser {
namespace {

using twk_test::analyze_rows;
using twk_test::fixture_path;
using twk_test::TempDir;

TEST(AnalyzeFile, HeaderOfKeywords) {
  for (const char* name : {"csv/contacts.csv", "csv/contacts_bom_crlf.csv"}) {
    const FileAnalysis a = analyze_file(fixture_path(name));
    ASSERT_FALSE(a.error) << a.error->message;
    // file_name is the bare name without the folder: substr(4) drops "csv/", so "csv/contacts.csv"
    // is expected as "contacts.csv".
    EXPECT_EQ(a.file_name, std::string(name).substr(4));
    EXPECT_EQ(a.delimiter, ",");
    EXPECT_TRUE(a.has_header);
    ASSERT_EQ(a.columns.size(), 2u);
    EXPECT_EQ(a.columns[0].name, "Email");
    EXPECT_EQ(a.columns[0].score, 100);
    EXPECT_EQ(a.columns[1].name, "Name");
    EXPECT_EQ(a.email_column, 0);
    // Both the plain copy and the BOM and CR LF copy must give five data rows, with the header
    // line not counted.
    EXPECT_EQ(a.row_count, 5u);
    ASSERT_EQ(a.preview_rows.size(), 5u);
    EXPECT_EQ(a.preview_rows[0], (Row{"ann@example.com", "Ann"}));
    // A row whose address cell is empty still shows in the preview, with an empty text in that
    // cell.
    EXPECT_EQ(a.preview_rows[3], (Row{"", "Nobody"}));
  }
}

TEST(AnalyzeFile, HeaderByContentAndSemicolon) {
  const FileAnalysis a = analyze_file(fixture_path("csv/kontakt.csv"));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.delimiter, ";");
  EXPECT_TRUE(a.has_header);
  EXPECT_EQ(a.columns[0].name, "Kontakt");
  EXPECT_EQ(a.email_column, 0);
  EXPECT_EQ(a.row_count, 2u);

  TempDir dir;
  // The same header words with only one line under them are not taken for a header here, so the
  // columns get generic names, neither column reaches the e-mail threshold, and both lines count
  // as rows.
  const FileAnalysis short_file =
      analyze_file(dir.write("k.csv", "Kontakt;Firma\nann@example.com;Acme\n"));
  ASSERT_FALSE(short_file.error);
  EXPECT_FALSE(short_file.has_header);
  EXPECT_EQ(short_file.columns[0].name, "Column 1");
  EXPECT_EQ(short_file.columns[1].name, "Column 2");
  EXPECT_EQ(short_file.columns[0].score, 50);
  EXPECT_EQ(short_file.email_column, -1);
  EXPECT_EQ(short_file.row_count, 2u);
}

TEST(AnalyzeFile, SingleHeaderCell) {
  TempDir dir;
  // A file holding only a header line keeps the header but has zero rows and no preview, and its
  // Email column scores 0 because no cell under it holds an address.
  const FileAnalysis a = analyze_file(dir.write("one.csv", "Email\n"));
  ASSERT_FALSE(a.error);
  EXPECT_TRUE(a.has_header);
  EXPECT_EQ(a.row_count, 0u);
  EXPECT_TRUE(a.preview_rows.empty());
  EXPECT_EQ(a.columns.at(0).score, 0);
  EXPECT_EQ(a.email_column, -1);
}

TEST(AnalyzeFile, EmailColumnChoice) {
  // Column scores from 10-row files: a column of n addresses out of 100 cells.
  const auto with_scores = [](int left, int right) {
    Rows rows = {{"Email", "Mail"}};
    // Row i holds an address on the left when i*5 < left, so left = 85 gives rows 0 to 16, which
    // is 17 of 20 cells and a score of 85.
    for (int i = 0; i < 20; ++i) {
      rows.push_back({i * 5 < left ? "a" + std::to_string(i) + "@x.org" : "no",
                      i * 5 < right ? "b" + std::to_string(i) + "@x.org" : "no"});
    }
    return analyze_rows("f.csv", rows, ",");
  };
  // With kEmailColumnScore at 90, the column scoring 95 wins over the one scoring 85.
  EXPECT_EQ(with_scores(85, 95).email_column, 1);   // 85 and 95
  EXPECT_EQ(with_scores(95, 95).email_column, 0);   // the leftmost of equals
  EXPECT_EQ(with_scores(85, 85).email_column, -1);  // below 90
  EXPECT_EQ(with_scores(85, 85).columns.at(1).score, 85);
  EXPECT_EQ(with_scores(0, 0).email_column, -1);
}

TEST(AnalyzeFile, PreviewIsUntrimmedAndRowCountCountsAll) {
  std::string csv = "email,name\n";
  // Each address has a space on both sides, and the one-field line "short" follows, so the count
  // is 40 + 1 = 41.
  for (int i = 0; i < 40; ++i) csv += " u" + std::to_string(i) + "@example.com ,n\n";
  csv += "short\n";
  TempDir dir;
  const FileAnalysis a = analyze_file(dir.write("big.csv", csv));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.row_count, 41u);
  ASSERT_EQ(a.preview_rows.size(), 5u);
  // The preview keeps the spaces, while the candidate samples are trimmed.
  EXPECT_EQ(a.preview_rows[0][0], " u0@example.com ");
  EXPECT_EQ(a.columns[0].samples[0], "u0@example.com");
}

TEST(AnalyzeFile, ALongFileCountedInPartsCountsLikeOneReader) {
  // Past the size from which the rest is counted in parts: quoted fields with
  // line ends, empty lines and CR LF, so that the parts' edges fall anywhere.
  std::string csv = "email,note\n";
  std::uint64_t rows = 0;
  // Rows are added until the text reaches 9 << 20 = 9,437,184 bytes, so that the rest is counted
  // in parts; every third row has a quoted field with a line end and doubled quotes.
  for (int i = 0; csv.size() < (std::size_t{9} << 20); ++i, ++rows) {
    csv += "u" + std::to_string(i) + "@example.com,";
    csv += i % 3 == 0 ? "\"two\nlines, \"\"quoted\"\"\"\r\n" : "plain\n";
    // These empty lines are not counted in rows, so the parts must skip them just as a single
    // reader would.
    if (i % 11 == 0) csv += "\n\n";
  }
  TempDir dir;
  const FileAnalysis a = analyze_file(dir.write("long.csv", csv));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.row_count, rows);
  EXPECT_TRUE(a.has_header);
  EXPECT_EQ(a.email_column, 0);

  // A record no reader accepts, far into the file: no data, as for a short file.
  const std::size_t middle = csv.find("\n", csv.size() / 2) + 1;
  // The refused record is placed just after a line end near the middle, so it falls in a part
  // counted side by side, and refused_csv still turns it into no data.
  const FileAnalysis bad = analyze_file(dir.write("bad.csv", csv.substr(0, middle) + "x\xFF@example.com,n\n" + csv.substr(middle)));
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->message, "No data found in file");
}

TEST(AnalyzeFile, Failures) {
  TempDir dir;
  const std::string missing = (dir.path() / "gone.csv").string();
  struct Case {
    std::string path;
    std::string message;
    ErrorKind kind;
    std::string file_name;
  };
  // Missing files and unsupported suffixes carry no file name, while no-data failures carry the
  // bare name; "README" has no suffix, so the message ends empty.
  const std::vector<Case> cases = {
      {missing, "File not found: " + missing, ErrorKind::FileAccess, ""},
      {dir.write("report.csv.txt", "a"), "Unsupported file format: .txt", ErrorKind::BadInput, ""},
      {dir.write("README", "a"), "Unsupported file format: ", ErrorKind::BadInput, ""},
      {dir.write("x.\xC3\x89XT", "a"), "Unsupported file format: .\xC3\xA9xt", ErrorKind::BadInput, ""},
      {fixture_path("csv/latin1.csv"), "No data found in file", ErrorKind::NoData, "latin1.csv"},
      {fixture_path("csv/utf16.csv"), "No data found in file", ErrorKind::NoData, "utf16.csv"},
      {fixture_path("csv/bom_only.csv"), "No data found in file", ErrorKind::NoData, "bom_only.csv"},
      {dir.write("empty.csv", ""), "No data found in file", ErrorKind::NoData, "empty.csv"},
  };
  for (const auto& c : cases) {
    const FileAnalysis a = analyze_file(c.path);
    ASSERT_TRUE(a.error) << c.path;
    EXPECT_EQ(a.error->message, c.message);
    EXPECT_EQ(a.error->kind, c.kind) << c.path;
    EXPECT_EQ(a.file_name, c.file_name) << c.path;
    EXPECT_TRUE(a.columns.empty());
    EXPECT_EQ(a.email_column, -1);
    EXPECT_EQ(a.row_count, 0u);
  }
  // A folder named like a CSV file exists but cannot be read.
  std::filesystem::create_directory(dir.path() / "folder.csv");
  // A directory passes the existence check, but opening it fails with a FileAccess error and no
  // file name.
  const FileAnalysis folder = analyze_file((dir.path() / "folder.csv").string());
  ASSERT_TRUE(folder.error);
  EXPECT_EQ(folder.error->message, "Cannot open file: Is a directory");
  EXPECT_EQ(folder.error->kind, ErrorKind::FileAccess);
  EXPECT_EQ(folder.file_name, "");
}

// A FIFO picked as a source would block its reading job until a writer came;
// like anything but a regular file it is a reading error, given at once.
TEST(AnalyzeFile, AFifoIsAReadingErrorAndNeverWaits) {
  TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"list.csv", "Cannot open file: Not a regular file"},
      {"list.xlsx", "Cannot open Excel file: Not a regular file"},
      {"list.xls", "Cannot open Excel file: Not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string own = (dir.path() / c.name).string();
    ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0);
    const std::string link = (dir.path() / ("link-" + c.name)).string();
    // Each name is tried both as a FIFO of its own and as a symlink to the shared FIFO, so that
    // following a link cannot reach a blocking open.
    std::filesystem::create_symlink(fifo, link);
    for (const std::string& p : {own, link}) {
      // returns_true_in_time fails the case if the lambda does not come back, which an open
      // waiting for a writer would cause.
      EXPECT_TRUE(twk_test::returns_true_in_time([&] {
        const FileAnalysis a = analyze_file(p);
        const ParsedEmails e = parse_file(p, {0, ',', false});
        return a.error && a.error->message == c.message && e.error && e.error->message == c.message;
      })) << p;
    }
  }
}

TEST(AnalyzeFile, SuffixRule) {
  TempDir dir;
  const std::string body = "Email\na@example.com\n";
  // An uppercase suffix, a name that is only ".csv", and a name with several dots all go to the
  // CSV reader and keep their full name.
  for (const char* name : {"data.CSV", ".csv", "my.list.csv"}) {
    const FileAnalysis a = analyze_file(dir.write(name, body));
    EXPECT_FALSE(a.error) << name;
    EXPECT_EQ(a.file_name, name);
  }
  // Workbook suffixes go to the workbook reader, whose failure is passed on.
  const FileAnalysis wb = analyze_file(dir.write("Data.Xlsx", "not a workbook"));
  ASSERT_TRUE(wb.error);
  // analyze_workbook drops the name when the message starts with "Cannot open Excel file:", so
  // file_name stays empty.
  EXPECT_TRUE(wb.error->message.starts_with("Cannot open Excel file:")) << wb.error->message;
  EXPECT_EQ(wb.file_name, "");
}

TEST(AnalyzeFile, GuessOnTheFirst8192BytesOnly) {
  // Semicolons for the first 8192 bytes, then lines that a comma would split.
  std::string csv;
  while (csv.size() < 9000) csv += "a@example.com;b\n";
  csv += "x,y,z;w\n";
  TempDir dir;
  const FileAnalysis a = analyze_file(dir.write("long.csv", csv));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.delimiter, ";");
  // Split on semicolons, the last line "x,y,z;w" still has two fields, so the column count stays
  // 2.
  EXPECT_EQ(a.columns.size(), 2u);
}

TEST(AnalyzeFile, BomDoesNotChangeTheRows) {
  TempDir dir;
  const FileAnalysis plain = analyze_file(dir.write("a.csv", "email;n\nann@example.com;1\n"));
  FileAnalysis bom = analyze_file(dir.write("b.csv", "\xEF\xBB\xBF" "email;n\nann@example.com;1\n"));
  // The two results may differ only in file name, so it is copied across before the defaulted
  // operator== compares every field.
  bom.file_name = plain.file_name;
  EXPECT_EQ(plain, bom);
  EXPECT_EQ(plain.columns[0].name, "email");  // no mark glued to the first name
}

// Rows wider than the preview can show keep only the cells it shows, yet the
// header decisions still see the whole first row: the file gives what the
// same rows held whole give.
TEST(AnalyzeFile, LongLinesKeepTheCellsShownAndJudgeTheHeaderOnTheWholeRow) {
  // 20,000 cells is more than kMaxCandidates (16,384), so a cell at index 19,999 is never kept as
  // text and reaches the header decision only through RowRest.
  constexpr std::size_t kWide = 20'000;
  const auto wide_row = [&](std::size_t at, const std::string& cell) {
    Row row(kWide, "x");
    row[at] = cell;
    return row;
  };
  struct Case {
    const char* what;
    Row first;
    bool header;
  };
  const Case cases[] = {
      {"keyword beyond the shown cells", wide_row(kWide - 1, "Email"), true},
      {"address beyond the shown cells", wide_row(kWide - 1, "a@example.com"), false},
      {"keyword shown, address beyond", [&] {
         // Once an address appears past the kept cells, the header is refused even though the
         // first cell is a keyword.
         Row r = wide_row(kWide - 1, "a@example.com");
         r[0] = "Email";
         return r;
       }(), false},
      {"nothing beyond", wide_row(0, "Email"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> rows = {c.first};
    for (int i = 0; i < 4; ++i) rows.push_back(wide_row(0, "u" + std::to_string(i) + "@example.com"));
    std::string csv;
    for (const Row& r : rows) {
      for (std::size_t j = 0; j < r.size(); ++j) csv += (j == 0 ? "" : ",") + r[j];
      csv += "\n";
    }
    TempDir dir;
    const FileAnalysis a = analyze_file(dir.write("wide.csv", csv));
    ASSERT_FALSE(a.error) << a.error->message;
    const FileAnalysis whole = analyze_rows("wide.csv", rows, ",");
    EXPECT_EQ(a.has_header, c.header);
    EXPECT_EQ(a.has_header, whole.has_header);
    EXPECT_EQ(a.columns, whole.columns);
    EXPECT_EQ(a.email_column, whole.email_column);
    EXPECT_EQ(a.row_count, whole.row_count);
    ASSERT_EQ(a.preview_rows.size(), whole.preview_rows.size());
    for (std::size_t r = 0; r < a.preview_rows.size(); ++r) {
      const Row& full = whole.preview_rows[r];
      // Each preview row must equal the whole row cut to its first kMaxCandidates cells.
      EXPECT_EQ(a.preview_rows[r], Row(full.begin(), full.begin() + detector::kMaxCandidates));
    }
  }
}

}  // namespace
}  // namespace twk_core::fileparser

namespace twk_core::fileparser {
namespace {

TEST(AnalyzeFile, WorkbookRowsStartAtTheRange) {
  const FileAnalysis a = analyze_file(twk_test::fixture_path("workbook/offset_c3.xlsx"));
  ASSERT_FALSE(a.error) << a.error->message;
  EXPECT_EQ(a.file_name, "offset_c3.xlsx");
  EXPECT_EQ(a.delimiter, "");
  EXPECT_TRUE(a.has_header);
  ASSERT_EQ(a.columns.size(), 2u);
  EXPECT_EQ(a.columns[0].name, "Email");
  EXPECT_EQ(a.email_column, 0);
  // Rows start at the used range's first column and end at their last text, so the second row has
  // three cells with an empty one between.
  EXPECT_EQ(a.preview_rows, (std::vector<Row>{{"bob@example.com", "5"}, {"eve@example.com", "", "2.5"}}));

  // Extraction with column 0 and a header reads from the same range start, so column 0 holds the
  // addresses.
  const ParsedEmails p = parse_file(twk_test::fixture_path("workbook/offset_c3.xlsx"), {0, {}, true});
  EXPECT_EQ(p.emails, (std::vector<std::string>{"bob@example.com", "eve@example.com"}));
}

// A first line of 100,000 delimiters: the analysis lists 16,384 candidates,
// the extraction still reads the column past them.
TEST(AnalyzeFile, AFirstRowOf100000CellsGivesAtMost16384Candidates) {
  TempDir dir;
  // 100,000 commas before "Email" give 100,001 fields; the Email field lies past the 16,384
  // candidates, so no e-mail column can be chosen.
  std::string csv = std::string(100'000, ',') + "Email\n";
  for (int i = 0; i < 3; ++i) csv += std::string(100'000, ',') + "u" + std::to_string(i) + "@example.com\n";
  const std::string path = dir.write("wide.csv", csv);
  const FileAnalysis a = analyze_file(path);
  ASSERT_FALSE(a.error) << a.error->message;
  EXPECT_EQ(a.columns.size(), 16'384u);
  EXPECT_EQ(a.email_column, -1);
  EXPECT_EQ(a.row_count, 3u);

  // Column index 100,000 is the last field of each line, which extraction reads even though the
  // analysis never listed it.
  const ParsedEmails p = parse_file(path, {100'000, ',', true});
  EXPECT_FALSE(p.error);
  EXPECT_EQ(p.emails.size(), 3u);
}

}  // namespace
}  // namespace twk_core::fileparser
