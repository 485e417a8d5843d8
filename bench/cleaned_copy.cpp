// The cleaned-copy row of the reader benchmarks: the XLSX copy of the
// 1,000,000-row workbook without the rows of the addresses marked invalid
// (every tenth kept address), beside the extraction of the same workbook, whose
// time the copy is measured against. Pass a workbook to measure that one.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/files/bench_files.h"
#include "core/export/cleaned.h"
#include "core/fileparser/extract.h"

namespace fp = twk_core::fileparser;
using namespace twk_bench;

int main(int argc, char** argv) {
  BenchFolder folder("copy");
  const std::string path = bench_input(argc, argv, folder, "list.xlsx",
                                       [](const std::string& p) { return write_bench_xlsx(p, kXlsxRows); });
  const auto bytes = std::filesystem::file_size(path);
  std::printf("file: %s, %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e6);

  const fp::ParseOptions options{0, std::nullopt, true};
  fp::ParsedEmails parsed;
  const StageFigures e = measure_stage("copy.extraction", bytes, [&] { parsed = fp::parse_file(path, options); });
  if (parsed.error) fail("extraction", parsed.error->message);

  twk_core::engine::RunOutcome outcome;
  outcome.valid = std::move(parsed.emails);
  for (std::size_t i = 0; i < outcome.valid.size(); i += 10) {
    outcome.invalid.push_back({std::string(outcome.valid[i]), "Hard bounce - No MX records", false});
  }
  std::uint64_t kept = 0;
  std::uint64_t removed = 0;
  std::size_t copy_bytes = 0;
  const StageFigures c = measure_stage("copy.cleaned_xlsx", bytes, [&] {
    auto copy = twk_core::export_::export_cleaned_file(path, options, outcome);
    if (!copy.ok()) fail("cleaned copy", copy.error().message);
    kept = copy->kept_rows;
    removed = copy->removed_rows;
    copy_bytes = copy->data.size();
  });
  std::printf("(%llu rows kept, %llu removed, copy %.1f MB) copy / extraction = %.2f\n",
              static_cast<unsigned long long>(kept), static_cast<unsigned long long>(removed),
              static_cast<double>(copy_bytes) / 1e6, c.seconds / e.seconds);
  return 0;
}
