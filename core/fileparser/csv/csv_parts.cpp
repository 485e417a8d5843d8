#include "core/fileparser/csv/csv_parts.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "core/fileparser/csv/csv_body.h"

namespace twk_core::fileparser::csv {
namespace {

// A file shorter than this is read on one thread.
constexpr std::uint64_t kPartsFrom = std::uint64_t{8} << 20;
constexpr std::size_t kMostParts = 4;

struct PartScan {
  std::vector<std::uint64_t> starts;    // the first record starts in the part
  std::vector<std::uint64_t> overflow;  // the first record starts past its end
  std::uint64_t records = 0;            // records that start in the part
  bool refused = false;
  std::optional<CsvError> read_error;
};

bool line_end(char c) { return c == '\r' || c == '\n'; }

// Lets go of the body up to just after its first line end; false when it has none.
CsvResult<bool> past_first_line_end(CsvBody& body) {
  for (;;) {
    const std::string_view w = body.window();
    const auto at = std::find_if(w.begin(), w.end(), line_end);
    if (at != w.end()) {
      if (auto r = body.refill(static_cast<std::size_t>(at - w.begin()) + 1); !r.ok()) return std::move(r).error();
      return true;
    }
    if (body.at_end()) return false;
    if (auto r = body.refill(w.size()); !r.ok()) return std::move(r).error();
  }
}

struct PartPlace {
  const std::string& path;
  bool bom;
  char delimiter;
  std::size_t stored_fields;
};

// The records that start in [at, end), read from `at` on (from after the first
// line end there when `guess`), with the starts kept at both edges.
PartScan scan_part(const PartPlace& place, std::uint64_t at, std::uint64_t end, bool guess, CsvPartRecords& records) {
  PartScan part;
  CsvResult<CsvBody> body = CsvBody::open_at(place.path, place.bom, at);
  if (!body) {
    part.read_error = std::move(body).error();
    return part;
  }
  if (guess) {
    CsvResult<bool> found = past_first_line_end(*body);
    if (!found) {
      part.read_error = std::move(found).error();
      return part;
    }
    if (!*found) return part;
  }
  CsvReader reader(*body, place.delimiter, place.stored_fields);
  for (;;) {
    const CsvStatus st = reader.next();
    if (st == CsvStatus::End) return part;
    if (st == CsvStatus::ReadError) {
      part.read_error = reader.error();
      return part;
    }
    const std::uint64_t start = reader.start();
    const bool past_end = start >= end;
    if (!past_end) {
      if (part.starts.size() < kCsvPartEdgeRecords) part.starts.push_back(start);
    } else {
      part.overflow.push_back(start);
    }
    if (st == CsvStatus::Error) {
      part.refused = true;
      return part;
    }
    if (!past_end) {
      records.record(reader, part.records++, false);
    } else {
      records.record(reader, part.overflow.size() - 1, true);
      if (part.overflow.size() == kCsvPartEdgeRecords) return part;
    }
  }
}

// The first start the two sorted lists share: its places in both.
std::optional<std::pair<std::size_t, std::size_t>> first_common(const std::vector<std::uint64_t>& a,
                                                                const std::vector<std::uint64_t>& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) return std::make_pair(i, j);
    if (a[i] < b[j]) ++i;
    else ++j;
  }
  return std::nullopt;
}

}  // namespace

std::size_t csv_parts_for(std::uint64_t file_size) {
  if (file_size < kPartsFrom) return 1;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(kMostParts, cores);
}

CsvPartsRead read_csv_parts(const std::string& path, bool bom, std::uint64_t body_size, std::uint64_t from,
                            char delimiter, std::size_t stored_fields, std::span<CsvPartRecords* const> records,
                            const std::function<void(std::size_t, CsvPartJoin)>& join) {
  std::size_t parts = std::max<std::size_t>(records.size(), 1);
  const std::uint64_t rest = body_size > from ? body_size - from : 0;
  if (rest / parts == 0) parts = 1;
  std::vector<std::uint64_t> edges(parts + 1);
  for (std::size_t k = 0; k <= parts; ++k) edges[k] = from + rest / parts * k;
  edges[parts] = UINT64_MAX;  // the last part reads to the end, however long the file has grown

  const PartPlace place{path, bom, delimiter, stored_fields};
  std::vector<PartScan> scans(parts);
  std::vector<std::exception_ptr> failures(parts);
  {
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
      threads.emplace_back([&, k] {
        try {
          scans[k] = scan_part(place, edges[k], edges[k + 1], true, *records[k]);
        } catch (...) {
          failures[k] = std::current_exception();
        }
      });
    }
    try {
      scans[0] = scan_part(place, edges[0], edges[1], false, *records[0]);
    } catch (...) {
      failures[0] = std::current_exception();
    }
    for (std::thread& t : threads) t.join();
  }
  for (const std::exception_ptr& e : failures) {
    if (e) std::rethrow_exception(e);
  }

  CsvPartsRead read;
  for (std::size_t k = 0; k < parts; ++k) {
    if (k > 0) {
      // The records past the part before's end line up with this part's own.
      const PartScan& before = scans[k - 1];
      if (before.overflow.empty()) break;  // the records ended (or a read failed) before this part
      CsvPartJoin how;
      if (const auto common = first_common(before.overflow, scans[k].starts)) {
        how = {common->first, common->second};
        read.records += common->first;
        scans[k].records -= common->second;
      } else {
        records[k]->restart();
        scans[k] = scan_part(place, before.overflow.front(), edges[k + 1], false, *records[k]);
      }
      join(k, how);
    }
    const PartScan& part = scans[k];
    if (part.read_error) {
      read.read_error = part.read_error;
      return read;
    }
    read.records += part.records;
    if (part.refused) {
      read.refused = true;
      return read;
    }
  }
  return read;
}

}  // namespace twk_core::fileparser::csv
