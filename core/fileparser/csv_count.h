#pragma once
// The records of a long CSV body counted on several threads, each reading a
// part of the file, with exactly the count one reader would reach.
//
// Each part but the first starts after the first line end in it and guesses
// that a record starts there. Where that guess is right, the part's records
// are the true ones from its first record on; where it is wrong (a quoted
// field with line ends in it, cut by the part's edge), the records it reads
// soon meet the true ones again, since a record start depends on nothing but
// the record before. The part before reads a few records on past its end;
// the first record start both have in common lines the two up. A part that
// never meets the true records is read again, from the true start, on the
// calling thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error/result.h"

namespace twk_core::fileparser {

struct RecordCount {
  std::uint64_t records = 0;
  bool refused = false;                // a record the reader refuses (invalid UTF-8)
  std::optional<AppError> read_error;  // the file could not be read on
};

// The records of the body of the CSV file at `path` (the byte-order mark left
// out when `bom`) from body offset `from` on, `from` being the end of a record
// or 0, as a CsvReader with `delimiter` reading them one after another counts
// them; in `parts` parts side by side (one part: on this thread alone).
RecordCount count_records(const std::string& path, bool bom, std::uint64_t body_size, std::uint64_t from,
                          char delimiter, std::size_t parts);

}  // namespace twk_core::fileparser
