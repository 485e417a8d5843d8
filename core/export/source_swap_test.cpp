// A source file that another program swaps for a FIFO while it is read (a
// rename in a shared folder, a sync client): each of the three reads of a
// source (the first read, the extraction, the cleaned copy) either reads the
// file as it reads it when nothing moves, or refuses the FIFO at once. None
// may wait for a writer that never comes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/export/cleaned.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "tests/support/in_time.h"
#include "tests/support/path_swapper.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace twk_core::export_ {
namespace {

using fileparser::FileAnalysis;
using fileparser::ParsedEmails;
using fileparser::ParseOptions;
using twk_test::TempDir;


// What the three reads give for the file while it stays in place.
struct Reads {
  FileAnalysis analysis;
  ParsedEmails parsed;
  CleanedFile copy;
};

// The reads of `path`, each compared with `expected` or the refusal of a
// FIFO; false (with the odd one out on stderr) at the first other outcome.
// `regular`, `refused`: how many reads met the file and the FIFO.
bool read_as_expected(const std::string& path, const Reads& expected, const std::string& refusal,
                      const ParseOptions& options, const engine::RunOutcome& outcome, int& regular, int& refused) {
  const auto judge = [&](const char* what, bool same, const std::optional<AppError>& error) {
    if (same) {
      ++regular;
      return true;
    }
    if (error && error->message == refusal) {
      ++refused;
      return true;
    }
    std::fprintf(stderr, "%s of %s: %s\n", what, path.c_str(), error ? error->message.c_str() : "other values");
    return false;
  };
  const FileAnalysis a = fileparser::analyze_file(path);
  if (!judge("analysis", a == expected.analysis, a.error)) return false;
  const ParsedEmails e = fileparser::parse_file(path, options);
  if (!judge("extraction", e == expected.parsed, e.error)) return false;
  const Result<CleanedFile> c = export_cleaned_file(path, options, outcome);
  return judge("cleaned copy", c.ok() && *c == expected.copy, c.ok() ? std::nullopt : std::optional(c.error()));
}

// A regular file and a FIFO renamed in turn over the path that is read, many
// times over while the reads run, in a child with a deadline so that a read
// that waits fails the test instead of hanging it.
TEST(SourceSwap, AFileRenamedOverByAFifoWhileItIsReadIsReadOrRefusedAtOnce) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"list.xlsx", twk_test::read_file(twk_test::fixture("real_world.xlsx")), "Cannot open Excel file: Not a regular file"},
      {"list.xls", twk_test::read_file(twk_test::fixture("real_world.xls")), "Cannot open Excel file: Not a regular file"},
      {"list.csv", "Email,Name\nann@example.com,Ann\nbob@example.org,Bob\n", "Cannot open file: Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    TempDir dir;
    const std::string file = dir.write("file", c.bytes);
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string path = dir.write(c.name, c.bytes);
    const std::string swap = (dir / "swap").string();
    // Links to each, which the reads follow.
    const std::string to_fifo = (dir / "to-fifo").string();
    const std::string to_file = (dir / "to-file").string();
    ASSERT_EQ(::symlink(fifo.c_str(), to_fifo.c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), to_file.c_str()), 0);

    Reads expected;
    expected.analysis = fileparser::analyze_file(path);
    ASSERT_FALSE(expected.analysis.error) << expected.analysis.error->message;
    const ParseOptions options{0, std::nullopt, true};
    expected.parsed = fileparser::parse_file(path, options);
    ASSERT_FALSE(expected.parsed.error) << expected.parsed.error->message;
    ASSERT_FALSE(expected.parsed.emails.empty());
    engine::RunOutcome outcome;
    outcome.valid = expected.parsed.emails;
    Result<CleanedFile> copy = export_cleaned_file(path, options, outcome);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    expected.copy = std::move(*copy);

    EXPECT_TRUE(twk_test::returns_true_in_time(
        [&] {
          // Each kind (the FIFO, the file, or a symbolic link to either) in turn.
          const twk_test::PathSwapper swapper(path, {fifo, file, to_fifo, to_file}, swap);
          // Enough rounds to meet the FIFO often, and the file too.
          int regular = 0;
          int refused = 0;
          bool fine = true;
          for (int round = 0; fine && (round < 300 || regular == 0 || refused == 0); ++round) {
            fine = read_as_expected(path, expected, c.refusal, options, outcome, regular, refused);
          }
          return fine;
        },
        std::chrono::seconds(60)));
  }
}

}  // namespace
}  // namespace twk_core::export_
