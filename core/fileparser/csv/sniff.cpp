/*
 * Guesses a CSV delimiter by parsing the sample once per candidate and keeping the one under which
 * the records agree most on field count. sniff_delimiter first drops a multi-byte character cut
 * off at the sample's end.
 */
#include "core/fileparser/csv/sniff.h"

#include <array>
#include <cstdint>

#include "core/fileparser/csv/csv_reader.h"
#include "core/util/utf8.h"

namespace twk_core::fileparser::csv {
namespace {

// The score is zero on a reader error, on fewer than two records, or when the first record has one
// field. Otherwise it is the records matching the first record's field count times that count.
// Example: "a,b\nc,d\ne" under ',' scores 2 × 2 = 4.
std::uint64_t score(std::string_view sample, char delimiter) {
  CsvReader reader(sample, delimiter, 0);
  std::uint64_t records = 0;
  std::size_t first_count = 0;
  std::uint64_t same = 0;
  for (;;) {
    const CsvStatus st = reader.next();
    if (st == CsvStatus::Error || st == CsvStatus::ReadError) return 0;
    if (st == CsvStatus::End) break;
    const std::size_t n = reader.field_count();
    if (records == 0) first_count = n;
    if (n == first_count) ++same;
    ++records;
  }
  if (records < 2 || first_count < 2) return 0;
  return same * first_count;
}

}  // namespace

std::string_view sniff_sample(std::string_view body) {
  return body.substr(0, std::min(body.size(), kSniffSampleBytes));
}

std::string_view drop_partial_utf8_tail(std::string_view sample) {
  // Walk back over at most three continuation bytes to the lead byte.
  std::size_t i = sample.size();
  std::size_t trailing = 0;
  while (i > 0 && trailing < 3 && util::is_utf8_continuation(static_cast<unsigned char>(sample[i - 1]))) {
    --i;
    ++trailing;
  }
  if (i == 0) return sample;
  const std::size_t need = util::utf8_lead_length(static_cast<unsigned char>(sample[i - 1]));
  // Example: a three-byte lead byte followed by one continuation gives trailing 1 and need 3, so
  // the lead byte and its tail are cut. A complete two-byte tail (1 + 1 = 2) stays.
  if (need > 1 && trailing + 1 < need) return sample.substr(0, i - 1);
  return sample;
}

char sniff_delimiter(std::string_view sample) {
  if (sample.empty()) return ',';
  sample = drop_partial_utf8_tail(sample);
  static constexpr std::array<char, 4> kCandidates = {',', ';', '\t', '|'};
  char best = ',';
  std::uint64_t best_score = 0;
  for (const char c : kCandidates) {
    const std::uint64_t s = score(sample, c);
    if (s > best_score) {
      best_score = s;
      best = c;
    }
  }
  return best;
}

}  // namespace twk_core::fileparser::csv
