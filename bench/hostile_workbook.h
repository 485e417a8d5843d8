#pragma once
// The three reads of a source file on a hostile workbook, stage by stage: the
// first read (analyze_file), the extraction (parse_file) and the cleaned copy
// (export_cleaned_file), what the benchmarks of such workbooks share.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "bench/files/bench_files.h"
#include "core/export/cleaned.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"

namespace twk_bench {

// Reads the workbook named on the command line, or the one `make` writes as
// "<name>.xlsx", and prints each stage as "<name>.analysis", "<name>.extraction"
// and "<name>.cleaned", then the three together. The process's exit code.
inline int time_three_reads(const std::string& name, int argc, char** argv,
                            const std::function<bool(const std::string&)>& make) {
  namespace fp = twk_core::fileparser;
  BenchFolder folder(name.c_str());
  const std::string path = bench_input(argc, argv, folder, (name + ".xlsx").c_str(), make);
  const auto bytes = std::filesystem::file_size(path);
  const auto sheet_xml = inflated_part_size(path, "xl/worksheets/sheet1.xml");
  std::printf("file: %s, %.1f KB; sheet XML %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e3,
              static_cast<double>(sheet_xml) / 1e6);

  const double started = cpu_seconds();
  fp::FileAnalysis analysis;
  const StageFigures a =
      measure_stage((name + ".analysis").c_str(), sheet_xml, [&] { analysis = fp::analyze_file(path); });
  if (analysis.error) fail("analysis", analysis.error->message);
  const fp::ParseOptions options{analysis.email_column, std::nullopt, analysis.has_header};
  fp::ParsedEmails parsed;
  const StageFigures e =
      measure_stage((name + ".extraction").c_str(), sheet_xml, [&] { parsed = fp::parse_file(path, options); });
  if (parsed.error) fail("extraction", parsed.error->message);

  twk_core::engine::RunOutcome outcome;
  outcome.valid = std::move(parsed.emails);
  std::uint64_t kept = 0;
  const StageFigures c = measure_stage((name + ".cleaned").c_str(), sheet_xml, [&] {
    auto copy = twk_core::export_::export_cleaned_file(path, options, outcome);
    if (!copy.ok()) fail("cleaned copy", copy.error().message);
    kept = copy->kept_rows;
  });
  std::printf("(%u rows, %zu addresses, %llu rows kept) three stages %.3f s, CPU %.3f s\n", analysis.row_count,
              outcome.valid.size(), static_cast<unsigned long long>(kept), a.seconds + e.seconds + c.seconds,
              cpu_seconds() - started);
  return 0;
}

}  // namespace twk_bench
