// A CSV source that cannot be read past some byte (a disk gone bad part-way, a
// share that drops) and that also holds a record the reads refuse: each of the
// three reads of a source (the first read, the extraction, the cleaned copy)
// reports the read failure, wherever it lies, before what the records say. The
// file is served by a FUSE file system of the test (tests/support/failing_file.h),
// so the reads meet a real EIO from read(2).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/export/cleaned.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "tests/support/failing_file.h"

namespace twk_core::export_ {
namespace {

using fileparser::ParseOptions;

constexpr const char* kUnreadable = "Cannot open file: Input/output error";
constexpr const char* kNoData = "No data found in file";
constexpr std::uint64_t kNever = UINT64_MAX;

// A body of `records` records after the header: "pad@example.com,<n>" each,
// but at record `odd` (from 1, the header being record 1) the line `odd_line`.
// Its records are about 24 bytes long, so record k starts near byte 24 * k.
std::string body(std::uint64_t records, std::uint64_t odd, const std::string& odd_line) {
  std::string b = "email,n\n";
  b.reserve(records * 26);
  for (std::uint64_t k = 2; k <= records + 1; ++k) {
    b += k == odd ? odd_line : "pad@example.com," + std::to_string(k);
    b += '\n';
  }
  return b;
}

// The offset where record `k` (from 1) starts.
std::uint64_t record_start(const std::string& b, std::uint64_t k) {
  std::uint64_t at = 0;
  for (std::uint64_t r = 1; r < k; ++r) at = b.find('\n', at) + 1;
  return at;
}

struct Case {
  std::string what;
  std::string bytes;
  std::uint64_t fail_at;  // kNever: read to its end
  // What each read reports ("" for success).
  std::string analysis;
  std::string extraction;
  std::string cleaned;
};

std::string message(const std::optional<AppError>& e) { return e ? e->message : ""; }

TEST(ReadFailureOrder, AReadFailureAnywhereComesBeforeWhatTheRecordsSay) {
  const std::string latin = "caf\xE9@example.com,x";
  const std::string changed = "zed@example.com,x";  // in no list of the outcome
  // Short: read in one part, the refused record within the first read.
  const std::string short_refused = body(40'000, 3, latin);
  // Past the refused record, in a later chunk: the reader meets the failure first.
  const std::string refused_late = body(40'000, 30'000, latin);
  // The cleaned copy refuses a record whose address the outcome never saw.
  const std::string short_changed = body(40'000, 3, changed);
  // Long enough (over 8 MB) to be counted and extracted in parts side by side.
  const std::string long_refused = body(400'000, 200'000, latin);
  const std::uint64_t long_tail = long_refused.size() - 100'000;

  const std::string utf8_3 = "Failed to parse CSV: invalid UTF-8 in record 3 (line 3)";
  const std::string utf8_late = "Failed to parse CSV: invalid UTF-8 in record 30000 (line 30000)";
  const std::string utf8_long = "Failed to parse CSV: invalid UTF-8 in record 200000 (line 200000)";
  const std::vector<Case> cases = {
      {"refused record, the rest readable", short_refused, kNever, kNoData, utf8_3, utf8_3},
      {"refused record, a read failure after it", short_refused, 600'000, kUnreadable, kUnreadable, kUnreadable},
      {"refused record, a failure at the last byte", short_refused, short_refused.size() - 1, kUnreadable,
       kUnreadable, kUnreadable},
      {"a read failure before the refused record", refused_late, 300'000, kUnreadable, kUnreadable, kUnreadable},
      {"a read failure just before the refused record", refused_late,
       record_start(refused_late, 30'000) - 1, kUnreadable, kUnreadable, kUnreadable},
      {"a read failure in the refused record", refused_late, record_start(refused_late, 30'000) + 4, kUnreadable,
       kUnreadable, kUnreadable},
      {"a record the copy refuses, the rest readable", short_changed, kNever, "", "",
       std::string(kFileChanged)},
      {"a record the copy refuses, a read failure after it", short_changed, 600'000, kUnreadable, kUnreadable,
       kUnreadable},
      {"long file: refused record, the rest readable", long_refused, kNever, kNoData, utf8_long, utf8_long},
      {"long file: refused record, a read failure near the end", long_refused, long_tail, kUnreadable,
       kUnreadable, kUnreadable},
  };

  engine::RunOutcome outcome;
  outcome.valid = {"pad@example.com"};
  const ParseOptions options{0, ',', true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why_not;
    auto file = twk_test::FailingFile::mount("list.csv", c.bytes, c.fail_at, why_not);
    if (!file) GTEST_SKIP() << why_not;
    const std::string path = file->path();

    const fileparser::FileAnalysis a = fileparser::analyze_file(path);
    EXPECT_EQ(message(a.error), c.analysis);
    // Like every failure to read, a read failure names no file; no data does.
    if (c.analysis == kUnreadable) {
      EXPECT_EQ(a.error->kind, ErrorKind::FileAccess);
      EXPECT_EQ(a.file_name, "");
    } else if (c.analysis == kNoData) {
      EXPECT_EQ(a.file_name, "list.csv");
    }

    const fileparser::ParsedEmails e = fileparser::parse_file(path, options);
    EXPECT_EQ(message(e.error), c.extraction);
    if (c.extraction == kUnreadable) {
      EXPECT_EQ(e.error->kind, ErrorKind::FileAccess);
    }

    const Result<CleanedFile> copy = export_cleaned_file(path, options, outcome);
    EXPECT_EQ(copy.ok() ? "" : copy.error().message, c.cleaned);
    if (c.cleaned == kUnreadable) {
      EXPECT_EQ(copy.error().kind, ErrorKind::FileAccess);
    }
  }
}

}  // namespace
}  // namespace twk_core::export_
