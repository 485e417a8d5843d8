/*
 * Tests the export builders: names and count summaries of results lists, names derived from source
 * paths, cleaned-copy notes, cleaned exports of a CSV and a workbook with two failures, and the
 * file jobs run on a blocking pool through block_on.
 */
#include "core/export/builders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/export/jobs.h"
#include "core/fileparser/workbook.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace twk_core::export_ {
namespace {

using engine::RunOutcome;
using twk_test::TempDir;
using twk_test::fixture_path;

RunOutcome outcome_of(std::size_t valid, std::size_t invalid) {
  RunOutcome o;
  for (std::size_t i = 0; i < valid; ++i) o.valid.push_back("v" + std::to_string(i) + "@x.org");
  for (std::size_t i = 0; i < invalid; ++i) {
    o.invalid.push_back({"i" + std::to_string(i) + "@x.org", "Hard bounce - No MX records", false});
  }
  return o;
}

TEST(BuildResultsExport, NamesAndSummaries) {
  struct Case {
    std::size_t valid, invalid;
    ExportKind kind;
    const char* name;
    const char* summary;
  };
  // The Invalid case with 5 valid and 1 invalid reads "1 address", showing that the summary counts
  // only the chosen list.
  const std::vector<Case> cases = {
      {1, 0, ExportKind::Valid, "valid-emails.csv", "1 address"},
      {1234, 7, ExportKind::Valid, "valid-emails.csv", "1,234 addresses"},
      {0, 0, ExportKind::Valid, "valid-emails.csv", "0 addresses"},
      {5, 1, ExportKind::Invalid, "invalid-emails.csv", "1 address"},
      {3, 2, ExportKind::All, "all-emails.csv", "5 addresses"},
  };
  for (const auto& c : cases) {
    const RunOutcome o = outcome_of(c.valid, c.invalid);
    Result<ExportFile> f = build_results_export(o, c.kind);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->default_name, c.name);
    EXPECT_EQ(f->summary, c.summary) << c.name;
    EXPECT_EQ(f->note, "");
    EXPECT_EQ(f->filter_name, "CSV");
    EXPECT_EQ(f->filter_extension, "csv");
    EXPECT_EQ(f->data, export_results_csv(o, c.kind));
  }
  // An empty outcome still yields the header line on its own.
  EXPECT_EQ(build_results_export(RunOutcome{}, ExportKind::Valid)->data, "email\n");
}

TEST(CleanedFileName, Names) {
  struct Case {
    std::filesystem::path path;
    bool workbook;
    const char* want;
  };
  // Covers trailing separators, dots inside the stem, a name that is only an extension, no
  // extension, a byte that is not UTF-8, and paths with no usable name.
  const std::vector<Case> cases = {
      {"/home/u/contacts.csv", false, "contacts-cleaned.csv"},
      {"/home/u/contacts.csv/", false, "contacts-cleaned.csv"},
      {"rel/Book1.xls//", true, "Book1-cleaned.xlsx"},
      {"Book1.xls", true, "Book1-cleaned.xlsx"},
      {"/d/my.list.xlsx", true, "my.list-cleaned.xlsx"},
      {"/d/.csv", false, ".csv-cleaned.csv"},
      {"/d/noext", false, "noext-cleaned.csv"},
      {"/d/caf\xE9.csv", false, "caf\xEF\xBF\xBD-cleaned.csv"},
      {"", false, "list-cleaned.csv"},
      {"/", true, "list-cleaned.xlsx"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned_file_name(c.path, c.workbook), c.want) << c.path;
}

TEST(CleanedNote, Texts) {
  EXPECT_EQ(row_summary(1), "1 row");
  EXPECT_EQ(row_summary(0), "0 rows");
  EXPECT_EQ(cleaned_note(0, false), "");
  EXPECT_EQ(cleaned_note(1, false), " Removed 1 invalid row.");
  EXPECT_EQ(cleaned_note(2, false), " Removed 2 invalid rows.");
  EXPECT_EQ(cleaned_note(0, true), " Only the first sheet's values are included.");
  EXPECT_EQ(cleaned_note(1500, true),
            " Removed 1,500 invalid rows. Only the first sheet's values are included.");
}

TEST(BuildCleanedExport, CsvAndWorkbook) {
  TempDir dir;
  RunOutcome o;
  o.valid = {"a@x.org"};
  o.invalid = {{"b@x.org", "Hard bounce - No MX records", false}};
  const std::string csv = dir.write("contacts.csv", "email\na@x.org\nb@x.org\n");
  Result<ExportFile> f = build_cleaned_export(csv, {0, ',', true}, o);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->data, "email\na@x.org\n");
  EXPECT_EQ(f->default_name, "contacts-cleaned.csv");
  EXPECT_EQ(f->summary, "1 row");
  EXPECT_EQ(f->note, " Removed 1 invalid row.");
  EXPECT_EQ(f->filter_name, "CSV");
  EXPECT_EQ(f->filter_extension, "csv");

  RunOutcome wb;
  wb.valid = {"bob@example.com", "eve@example.com"};
  // Both addresses in the fixture are valid, so nothing is removed and only the sheet remark
  // appears in the note.
  Result<ExportFile> x = build_cleaned_export(fixture_path("workbook/offset_c3.xlsx"), {0, {}, true}, wb);
  ASSERT_TRUE(x.ok()) << x.error().message;
  EXPECT_EQ(x->default_name, "offset_c3-cleaned.xlsx");
  EXPECT_EQ(x->summary, "2 rows");
  EXPECT_EQ(x->note, " Only the first sheet's values are included.");
  EXPECT_EQ(x->filter_name, "Excel workbook");
  EXPECT_EQ(x->filter_extension, "xlsx");
  // An .xlsx is a zip archive, whose bytes begin with "PK".
  EXPECT_TRUE(x->data.starts_with("PK"));

  // The path holds the byte 0xE9, which is not valid UTF-8, so the export stops with that message.
  Result<ExportFile> bad_path = build_cleaned_export(std::filesystem::path("/d/caf\xE9.csv"), {0, ',', true}, o);
  ASSERT_FALSE(bad_path.ok());
  EXPECT_EQ(bad_path.error().message, "file path is not valid UTF-8 and cannot be processed");

  Result<ExportFile> changed = build_cleaned_export(dir.write("c.csv", "e\nz@x.org\n"), {0, ',', true}, o);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message, "This file changed after it was checked. Check it again, then export.");
}

// Each job's work runs on the pool's executor while block_on waits for it on the runtime's
// executor; has_value is checked before the content is used.
TEST(FileJobs, RunOnTheBlockingPool) {
  runtime::Runtime rt(2);
  runtime::BlockingPool pool(2);
  TempDir dir;
  const std::string csv = dir.write("list.csv", "Email\na@x.org\nA@X.org\n");

  auto analysis = runtime::block_on(rt.executor(), analyze_file_job(pool.executor(), csv));
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(analysis->email_column, 0);

  auto parsed = runtime::block_on(rt.executor(), parse_file_job(pool.executor(), csv, {0, ',', true}));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->emails, (std::vector<std::string>{"a@x.org"}));
  EXPECT_EQ(parsed->duplicates, 1u);

  RunOutcome o;
  o.valid = {"a@x.org"};
  auto cleaned = runtime::block_on(rt.executor(), cleaned_export_job(pool.executor(), csv, {0, ',', true}, o));
  ASSERT_TRUE(cleaned.has_value());
  ASSERT_TRUE(cleaned->ok());
  EXPECT_EQ((*cleaned)->summary, "2 rows");

  // Saving over a longer file leaves only the new bytes.
  const auto target = dir.path() / "out.csv";
  // A 1000-byte file is written first, so a write that did not truncate would leave old bytes
  // behind.
  std::ofstream(target) << std::string(1000, 'x');
  auto written = runtime::block_on(rt.executor(), write_file_job(pool.executor(), target, "short\n"));
  ASSERT_TRUE(written.has_value());
  // The write job's result compares false when nothing failed.
  EXPECT_FALSE(*written);
  EXPECT_EQ(twk_test::read_file(target), "short\n");

  // The missing folders are not created, so the write fails with no such file or directory.
  auto failed = runtime::block_on(rt.executor(), write_file_job(pool.executor(), dir.path() / "no/such/dir.csv", "x"));
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(*failed == std::errc::no_such_file_or_directory) << failed->message();
}

}  // namespace
}  // namespace twk_core::export_
