// A hostile workbook through the three reads of a source file: 10 data rows
// whose tags carry 30,000 attributes each, read by the first read
// (analyze_file), the extraction (parse_file) and the cleaned copy
// (export_cleaned_file). Such a tag is read by expat, not by the quick sheet
// reader. Pass a workbook to measure that one.
#include "bench/hostile_workbook.h"

namespace {

constexpr int kRows = 10;
constexpr int kAttributes = 30'000;

}  // namespace

int main(int argc, char** argv) {
  return twk_bench::time_three_reads("attributes", argc, argv, [](const std::string& p) {
    return twk_bench::write_many_attributes_xlsx(p, kRows, kAttributes);
  });
}
