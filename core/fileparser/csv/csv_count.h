#pragma once
// The records of a long CSV body counted on several threads, each reading a
// part of the file, with exactly the count one reader would reach (see
// csv_parts.h for how the parts line up).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/fileparser/csv/csv_error.h"

namespace twk_core::fileparser::csv {

struct RecordCount {
  std::uint64_t records = 0;
  bool refused = false;                // a record the reader refuses (invalid UTF-8)
  std::optional<CsvError> read_error;  // the file could not be read on
};

// The records of the body of the CSV file at `path` (the byte-order mark left
// out when `bom`) from body offset `from` on, `from` being the end of a record
// or 0, as a CsvReader with `delimiter` reading them one after another counts
// them; in `parts` parts side by side (one part: on this thread alone).
RecordCount count_records(const std::string& path, bool bom, std::uint64_t body_size, std::uint64_t from,
                          char delimiter, std::size_t parts);

}  // namespace twk_core::fileparser::csv
