#pragma once
// A long CSV body read on several threads, each reading a part of the file,
// with exactly the records one reader would read.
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
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/fileparser/csv/csv_reader.h"

namespace twk_core::fileparser::csv {

// Records kept at each edge of a part to line parts up: a part's first records
// that may still be a wrong guess, and the records read past its end.
constexpr std::size_t kCsvPartEdgeRecords = 64;

// How many parts a file of this size is read in side by side: 1 for a short
// file (starting threads costs about what they save) or an unknown size.
std::size_t csv_parts_for(std::uint64_t file_size);

// What a part does with the records it reads; each part's on its own thread.
class CsvPartRecords {
 public:
  virtual ~CsvPartRecords() = default;
  // The record the reader is on: the part's `index`th (from 0), or, when
  // `past_end`, the index-th of those read on past the part's end.
  virtual void record(CsvReader& reader, std::uint64_t index, bool past_end) = 0;
  // The part is read again from its true start: what it saw is void.
  virtual void restart() = 0;
};

// How part k (k >= 1) continues the records before it: the part before read
// the first `take` of its records past its end, and the first `skip` records
// of this part came from a wrong guess. A part read again from its true start
// has both at 0.
struct CsvPartJoin {
  std::size_t take = 0;
  std::size_t skip = 0;
};

struct CsvPartsRead {
  std::uint64_t records = 0;           // the true records, as one reader counts them
  bool refused = false;                // a record the reader refuses (invalid UTF-8)
  std::optional<CsvError> read_error;  // the file could not be read on
};

// Reads the body of the CSV file at `path` (the byte-order mark left out when
// `bom`) from body offset `from` on, `from` being the end of a record or 0, in
// parts.size() parts side by side: part k's records go to parts[k], part 0's
// on this thread, with readers that store `stored_fields` fields. Then, on this
// thread and in order, join(k, how) for each part k >= 1 the true records
// reach; it stops at the first part with a refused record or a read failure.
CsvPartsRead read_csv_parts(const std::string& path, bool bom, std::uint64_t body_size, std::uint64_t from,
                            char delimiter, std::size_t stored_fields, std::span<CsvPartRecords* const> parts,
                            const std::function<void(std::size_t, CsvPartJoin)>& join);

}  // namespace twk_core::fileparser::csv
