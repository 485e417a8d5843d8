// A hostile workbook through the three reads of a source file: 10 data rows
// whose tags carry 30,000 attributes each, read by the first read
// (analyze_file), the extraction (parse_file) and the cleaned copy
// (export_cleaned_file). Such a tag is read by expat, not by the quick sheet
// reader. Pass a workbook to measure that one.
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

namespace {

constexpr int kRows = 10;
constexpr int kAttributes = 30'000;

}  // namespace

int main(int argc, char** argv) {
  BenchFolder folder("attributes");
  const std::string path = bench_input(argc, argv, folder, "attributes.xlsx", [](const std::string& p) {
    return write_many_attributes_xlsx(p, kRows, kAttributes);
  });
  const auto bytes = std::filesystem::file_size(path);
  const auto sheet_xml = inflated_part_size(path, "xl/worksheets/sheet1.xml");
  std::printf("file: %s, %.1f KB; sheet XML %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e3,
              static_cast<double>(sheet_xml) / 1e6);

  const double started = cpu_seconds();
  fp::FileAnalysis analysis;
  const StageFigures a = measure_stage("attributes.analysis", sheet_xml, [&] { analysis = fp::analyze_file(path); });
  if (analysis.error) fail("analysis", analysis.error->message);
  const fp::ParseOptions options{analysis.email_column, std::nullopt, analysis.has_header};
  fp::ParsedEmails parsed;
  const StageFigures e =
      measure_stage("attributes.extraction", sheet_xml, [&] { parsed = fp::parse_file(path, options); });
  if (parsed.error) fail("extraction", parsed.error->message);

  twk_core::engine::RunOutcome outcome;
  outcome.valid = std::move(parsed.emails);
  std::uint64_t kept = 0;
  const StageFigures c = measure_stage("attributes.cleaned", sheet_xml, [&] {
    auto copy = twk_core::export_::export_cleaned_file(path, options, outcome);
    if (!copy.ok()) fail("cleaned copy", copy.error().message);
    kept = copy->kept_rows;
  });
  std::printf("(%u rows, %zu addresses, %llu rows kept) three stages %.3f s, CPU %.3f s\n", analysis.row_count,
              outcome.valid.size(), static_cast<unsigned long long>(kept), a.seconds + e.seconds + c.seconds,
              cpu_seconds() - started);
  return 0;
}
