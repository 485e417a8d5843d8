/*
 * Scans bytes one sequence at a time through utf8_sequence, stepping over ASCII directly.
 * first_invalid_utf8 finds the first ill-formed sequence, and is_valid_utf8 rests on it.
 * utf8_lossy copies the bytes, turning each ill-formed run into U+FFFD.
 */
#include "core/util/utf8.h"

namespace twk_core::util {

std::size_t first_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(bytes.substr(i)).length;
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) {
  return first_invalid_utf8(bytes) == std::string_view::npos;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Sequence seq = utf8_sequence(bytes.substr(i));
    if (seq.length == 0) {
      out += "\xEF\xBF\xBD";
      // Only the maximal ill-formed prefix of 1 to 3 bytes is consumed, so "\xE2\x82" gives one
      // U+FFFD. The byte after the prefix is examined afresh as a possible lead.
      i += seq.bad;
    } else {
      out.append(bytes.substr(i, seq.length));
      i += seq.length;
    }
  }
  return out;
}

}  // namespace twk_core::util
