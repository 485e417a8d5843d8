// Feeds arbitrary bytes to the CSV reader and the delimiter guess, checking that
// record spans tile the body and that every returned field is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/fileparser/csv/csv_reader.h"
#include "core/fileparser/csv/sniff.h"
#include "core/util/utf8.h"

namespace fp = twk_core::fileparser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const char guess = fp::csv::sniff_delimiter(fp::csv::sniff_sample(bytes));
  if (guess != ',' && guess != ';' && guess != '\t' && guess != '|') std::abort();

  fp::csv::CsvReader reader(bytes, guess);
  std::size_t last_end = 0;
  fp::csv::CsvStatus st;
  for (;;) {
    st = reader.next();
    if (st != fp::csv::CsvStatus::Record) break;
    if (reader.begin() != last_end || reader.end() <= reader.begin() || reader.end() > size) {
      std::abort();
    }
    if (reader.fields().empty()) std::abort();
    for (const auto& f : reader.fields()) {
      if (!twk_core::util::is_valid_utf8(f)) std::abort();
    }
    last_end = reader.end();
  }
  // Whatever follows the last record holds only line ends.
  if (st == fp::csv::CsvStatus::End) {
    for (std::size_t i = last_end; i < size; ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') std::abort();
    }
  }
  return 0;
}
