#pragma once
// The delimiter guess for a CSV file, made on a sample of its first bytes.
#include <cstddef>
#include <string_view>

namespace twk_core::fileparser::csv {

inline constexpr std::size_t kSniffSampleBytes = 8192;

// The sample of a body: its first 8192 bytes.
std::string_view sniff_sample(std::string_view body);

// One of ',', ';', TAB, '|': the candidate under which the most records share
// the first record's field count (times that count); ties keep the earlier
// candidate, and a sample where none scores gives ','. A multi-byte character
// cut by the end of the sample is left out before the candidates are tried.
char sniff_delimiter(std::string_view sample);

// The sample without a trailing, incomplete UTF-8 sequence (a lead byte
// followed by fewer continuation bytes than it announces).
std::string_view drop_partial_utf8_tail(std::string_view sample);

}  // namespace twk_core::fileparser::csv
