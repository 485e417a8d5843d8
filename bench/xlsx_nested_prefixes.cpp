// A hostile workbook through the three reads of a source file: 10 data rows,
// then an <extLst> of 250 nested elements that each declare 63 namespace
// prefixes, around 1,000,000 empty elements named with the first prefix
// declared, read by the first read (analyze_file), the extraction
// (parse_file) and the cleaned copy (export_cleaned_file). A part with more
// prefixes in scope than the quick sheet reader keeps is read by expat. Pass
// a workbook to measure that one, or the depth, the prefixes per element and
// the number of prefixed elements of one to write.
#include <cstdlib>

#include "bench/hostile_workbook.h"

int main(int argc, char** argv) {
  int depth = 250;
  int per_tag = 63;
  int elements = 1'000'000;
  if (argc == 4) {
    depth = std::atoi(argv[1]);
    per_tag = std::atoi(argv[2]);
    elements = std::atoi(argv[3]);
    argc = 1;
  }
  return twk_bench::time_three_reads("prefixes", argc, argv, [&](const std::string& p) {
    return twk_bench::write_nested_prefixes_xlsx(p, 10, depth, per_tag, elements);
  });
}
