// The XLSX row of the reader benchmarks: the first read (analyze_file), then
// the extraction of the e-mail column (parse_file), of a workbook of 1,000,000
// rows x 5 columns with shared strings, beside a bare inflate of its sheet part
// (what `unzip -p` does) for scale. Pass a workbook to measure that one.
#include <minizip/unzip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/files/bench_files.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"

namespace fp = twk_core::fileparser;
using namespace twk_bench;

namespace {

// Inflates a part and throws the bytes away.
bool inflate_part(const std::string& path, const char* part) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) return false;
  bool ok = unzLocateFile(zip, part, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
  std::vector<char> buf(1 << 16);
  while (ok) {
    const int got = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (got <= 0) {
      ok = got == 0;
      break;
    }
  }
  unzCloseCurrentFile(zip);
  unzClose(zip);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  BenchFolder folder("xlsx");
  const std::string path = bench_input(argc, argv, folder, "list.xlsx",
                                       [](const std::string& p) { return write_bench_xlsx(p, kXlsxRows); });
  const auto bytes = std::filesystem::file_size(path);
  const auto sheet_xml = inflated_part_size(path, "xl/worksheets/sheet1.xml");
  const auto strings_xml = inflated_part_size(path, "xl/sharedStrings.xml");
  std::printf("file: %s, %.1f MB; sheet XML %.1f MB, shared strings XML %.1f MB\n", path.c_str(),
              static_cast<double>(bytes) / 1e6, static_cast<double>(sheet_xml) / 1e6,
              static_cast<double>(strings_xml) / 1e6);

  measure_stage("xlsx.inflate_sheet", sheet_xml, [&] {
    if (!inflate_part(path, "xl/worksheets/sheet1.xml")) fail("inflate");
  });
  fp::FileAnalysis analysis;
  measure_stage("xlsx.analysis", sheet_xml, [&] { analysis = fp::analyze_file(path); });
  if (analysis.error) fail("analysis", analysis.error->message);
  if (analysis.email_column != 0 || !analysis.has_header) fail("analysis", "wrong column");
  fp::ParsedEmails parsed;
  measure_stage("xlsx.extraction", sheet_xml, [&] { parsed = fp::parse_file(path, {0, std::nullopt, true}); });
  if (parsed.error) fail("extraction", parsed.error->message);
  std::printf("(%u rows, %zu addresses, %u repeats)\n", analysis.row_count, parsed.emails.size(), parsed.duplicates);
  return 0;
}
