// The XLS row of the reader benchmarks: the first read (analyze_file) and the
// extraction of the e-mail column (parse_file) of a BIFF8 workbook of 65,000
// rows x 5 columns. Pass a workbook to measure that one.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/files/bench_files.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"

namespace fp = twk_core::fileparser;
using namespace twk_bench;

int main(int argc, char** argv) {
  BenchFolder folder("xls");
  const std::string path =
      bench_input(argc, argv, folder, "list.xls", [](const std::string& p) { return write_bench_xls(p, kXlsRows); });
  const auto bytes = std::filesystem::file_size(path);
  std::printf("file: %s, %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e6);

  // The stages take milliseconds: each runs 5 times and the median is shown.
  fp::FileAnalysis analysis;
  StageFigures a = measure_stage("xls.analysis", bytes, [&] { analysis = fp::analyze_file(path); }, 5);
  if (analysis.error) fail("analysis", analysis.error->message);
  if (analysis.email_column != 0 || !analysis.has_header) fail("analysis", "wrong column");
  fp::ParsedEmails parsed;
  StageFigures e = measure_stage("xls.extraction", bytes, [&] { parsed = fp::parse_file(path, {0, std::nullopt, true}); }, 5);
  if (parsed.error) fail("extraction", parsed.error->message);
  std::printf("%-22s %8.3f s  peak %7.1f MiB  (%u rows, %zu addresses, %u repeats)\n", "xls.both", a.seconds + e.seconds,
              std::max(a.peak_mib, e.peak_mib), analysis.row_count, parsed.emails.size(), parsed.duplicates);
  return 0;
}
