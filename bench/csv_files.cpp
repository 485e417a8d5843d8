// The CSV row of the reader benchmarks: the first read (analyze_file), the
// extraction of the e-mail column (parse_file) and the cleaned CSV copy
// (export_cleaned_file) of a file of 1,000,000 rows x 5 columns. Pass a file
// to measure that one (scripts/bench-peers.sh does, with the peers' file).
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/files/bench_files.h"
#include "core/export/cleaned.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"

namespace fp = twk_core::fileparser;
using namespace twk_bench;

int main(int argc, char** argv) {
  BenchFolder folder("csv");
  const std::string path =
      bench_input(argc, argv, folder, "list.csv", [](const std::string& p) { return write_bench_csv(p, kCsvRows); });
  const auto bytes = std::filesystem::file_size(path);
  std::printf("file: %s, %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e6);

  fp::FileAnalysis analysis;
  const StageFigures a = measure_stage("csv.analysis", bytes, [&] { analysis = fp::analyze_file(path); });
  if (analysis.error) fail("analysis", analysis.error->message);
  if (analysis.email_column != 0 || !analysis.has_header) fail("analysis", "wrong column");

  fp::ParsedEmails parsed;
  const fp::ParseOptions options{analysis.email_column, analysis.delimiter.front(), analysis.has_header};
  const StageFigures e = measure_stage("csv.extraction", bytes, [&] { parsed = fp::parse_file(path, options); });
  if (parsed.error) fail("extraction", parsed.error->message);
  std::printf("%-22s %8.3f s  peak %7.1f MiB  (%u rows, %zu addresses, %u repeats)\n", "csv.both", a.seconds + e.seconds,
              std::max(a.peak_mib, e.peak_mib), analysis.row_count, parsed.emails.size(), parsed.duplicates);

  // Every tenth kept address is marked invalid: its rows (and their repeats) go.
  twk_core::engine::RunOutcome outcome;
  outcome.valid = std::move(parsed.emails);
  for (std::size_t i = 0; i < outcome.valid.size(); i += 10) {
    outcome.invalid.push_back({std::string(outcome.valid[i]), "Hard bounce - No MX records", false});
  }
  measure_stage("csv.cleaned_copy", bytes, [&] {
    auto copy = twk_core::export_::export_cleaned_file(path, options, outcome);
    if (!copy.ok()) fail("cleaned copy", copy.error().message);
  });
  return 0;
}
