/*
 * Counts records by running read_csv_parts with one do-nothing record sink per part; the parts
 * code itself tallies records, refusal and read errors.
 */
#include "core/fileparser/csv/csv_count.h"

#include <vector>

#include "core/fileparser/csv/csv_parts.h"

namespace twk_core::fileparser::csv {
namespace {

// Counting needs nothing of a record: the parts count them.
class Uncounted final : public CsvPartRecords {
 public:
  void record(CsvReader&, std::uint64_t, bool) override {}
  void restart() override {}
};

}  // namespace

RecordCount count_records(const std::string& path, bool bom, std::uint64_t body_size, std::uint64_t from,
                          char delimiter, std::size_t parts) {
  // At least one part even when `parts` is 0.
  std::vector<Uncounted> each(std::max<std::size_t>(parts, 1));
  std::vector<CsvPartRecords*> records;
  for (Uncounted& u : each) records.push_back(&u);
  // The join callback does nothing, since no per-record state needs merging.
  CsvPartsRead read = read_csv_parts(path, bom, body_size, from, delimiter, 0, records, [](std::size_t, CsvPartJoin) {});
  return {read.records, read.refused, std::move(read.read_error)};
}

}  // namespace twk_core::fileparser::csv
